cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 1, 1, 1
dcl_input vThreadIDInGroupFlattened
iadd r0.xyzw, cb0[0].xyzw, l(1, 2, 3, 4)
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(16), r0.xyzw
ret
