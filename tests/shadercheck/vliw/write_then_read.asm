cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u0
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
atomic_iadd u0, l(0), vThreadIDInGroupFlattened.x
store_raw u0.x, r0.x, vThreadIDInGroupFlattened.x
ld_raw r1.x, l(64), u0.xxxx
iadd r1.x, r1.x, l(5)
store_raw u0.x, l(68), r1.x
ret
