cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(4, 3, 2, 1), l(1, 2, 3, 4)
iadd r1.xyzw, r0.xyzw, l(100, 200, 300, 400)
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(16), r1.xyzw
ret
