cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_raw u0
dcl_temps 4
dcl_thread_group 64, 1, 1
dcl_input vThreadIDInGroupFlattened
and r0.x, vThreadIDInGroupFlattened.x, l(3)
ishl r0.x, r0.x, l(2)
iadd r1.x, vThreadIDInGroupFlattened.x, l(1)
atomic_iadd u0, r0.x, r1.x
atomic_umax u0, l(16), vThreadIDInGroupFlattened.x
atomic_or u0, l(20), r1.x
imm_atomic_iadd r2.x, u0, l(24), l(1)
ishl r3.x, vThreadIDInGroupFlattened.x, l(2)
iadd r3.x, r3.x, l(32)
store_raw u0.x, r3.x, r2.x
ret
