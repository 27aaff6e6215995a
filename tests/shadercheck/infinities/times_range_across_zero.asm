cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
utof r0.x, vThreadID.x
mul r0.x, r0.x, l(3.14159274)
sincos r1.x, r1.y, r0.x
mul r2.xyzw, r1.xxxx, l(0x7F800000, 0xFF800000, 0x7F800000, 0xFF800000)
store_structured u0.xyzw, vThreadID.x, l(0), r2.xyzw
ret
