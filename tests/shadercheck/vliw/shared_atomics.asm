cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u1, 16
dcl_tgsm_structured g0, 16, 4
dcl_temps 6
dcl_thread_group 128, 1, 1
dcl_input vThreadIDInGroupFlattened
ult r0.y, vThreadIDInGroupFlattened.x, l(4)
if_nz r0.y
  store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(0), l(3, 3, 3, 3)
endif
sync_g_t
iadd r0.x, vThreadIDInGroupFlattened.x, l(-7)
imm_atomic_imin r1.x, g0, l(0, 0, 0, 0), r0.x
imm_atomic_imax r1.y, g0, l(0, 4, 0, 0), r0.x
imm_atomic_umin r1.z, g0, l(0, 8, 0, 0), r0.x
imm_atomic_umax r1.w, g0, l(0, 12, 0, 0), r0.x
imm_atomic_exch r2.x, g0, l(1, 0, 0, 0), vThreadIDInGroupFlattened.x
imm_atomic_cmp_exch r2.y, g0, l(1, 4, 0, 0), l(3), vThreadIDInGroupFlattened.x
atomic_cmp_store g0, l(1, 8, 0, 0), l(3), l(99)
imm_atomic_iadd r2.z, g0, l(1, 12, 0, 0), r0.x
atomic_xor g0, l(2, 0, 0, 0), r0.x
atomic_or g0, l(2, 4, 0, 0), vThreadIDInGroupFlattened.x
atomic_umax g0, l(2, 8, 0, 0), vThreadIDInGroupFlattened.x
sync_g_t
ld_structured r3.xyzw, l(1), l(0), g0.xyzw
ld_structured r4.xyzw, l(2), l(0), g0.xyzw
iadd r2.w, r3.x, r3.y
iadd r2.w, r2.w, r3.z
iadd r2.w, r2.w, r3.w
iadd r2.w, r2.w, r4.x
iadd r2.w, r2.w, r4.y
iadd r2.w, r2.w, r4.z
store_structured u1.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
iadd r5.x, vThreadIDInGroupFlattened.x, l(128)
store_structured u1.xyzw, r5.x, l(0), r2.xyzw
ret
