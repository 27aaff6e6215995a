cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u0
dcl_uav_structured u1, 8
dcl_temps 2
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
ld_raw r1.x, r0.x, u0.xxxx
iadd r1.x, r1.x, l(5)
store_structured u1.x, vThreadIDInGroupFlattened.x, l(4), r1.x
ret
