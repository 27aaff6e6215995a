cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u0
dcl_input vThreadIDInGroup.x
dcl_temps 2
dcl_tgsm_raw g0, 256
dcl_thread_group 16, 1, 1
ishl r0.z, vThreadIDInGroup.x, l(2)
utof r0.x, vThreadIDInGroup.x
add r0.y, r0.x, l(-7.5)
store_raw g0.x, r0.z, r0.y
sync_g_t
xor r1.y, r0.z, l(4)
ld_raw r1.x, r1.y, g0.xxxx
mad r1.x, r0.x, l(2.0), |r1.x|
store_raw u0.x, r0.z, r1.x
ret
