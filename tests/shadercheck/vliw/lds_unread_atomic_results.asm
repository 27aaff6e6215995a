cs_5_0
dcl_tgsm_raw g1, 1024
dcl_uav_structured u0, 16
dcl_tgsm_structured g0, 16, 32
dcl_thread_group 32, 1, 1
dcl_input vThreadIDInGroupFlattened
dcl_temps 4
mov r1.x, vThreadIDInGroupFlattened.x
iadd r0.xyzw, r1.xxxx, l(0, 100, 200, 300)
store_structured g0.xyzw, r1.x, l(0), r0.xyzw
ishl r1.z, r1.x, l(2)
imm_atomic_or r2.x, g1, r1.z, l(6)
imm_atomic_imax r2.y, g1, r1.z, l(-3)
imm_atomic_exch r2.z, g1, r1.z, r1.x
imm_atomic_cmp_exch r2.w, g1, r1.z, r1.x, l(9)
sync_g_t
xor r1.y, r1.x, l(5)
ld_structured r0.xyzw, r1.y, l(0), g0.xyzw
ld_raw r3.x, r1.z, g1.xxxx
iadd r0.x, r0.x, r3.x
store_structured u0.xyzw, r1.x, l(0), r0.xyzw
ret
