cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u0
dcl_tgsm_raw g0, 512
dcl_temps 3
dcl_thread_group 128, 1, 1
dcl_input vThreadIDInGroupFlattened
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
imad r1.x, vThreadIDInGroupFlattened.x, l(3), l(7)
store_raw g0.x, r0.x, r1.x
sync_g_t
xor r2.x, vThreadIDInGroupFlattened.x, l(127)
ishl r2.x, r2.x, l(2)
ld_raw r2.x, r2.x, g0.xxxx
sync_g_t
atomic_iadd g0, l(0), l(1)
sync_g_t
ld_raw r1.x, l(0), g0.xxxx
iadd r2.x, r2.x, r1.x
store_raw u0.x, r0.x, r2.x
ret
