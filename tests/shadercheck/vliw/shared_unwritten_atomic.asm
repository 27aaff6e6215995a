cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u1, 16
dcl_tgsm_structured g0, 8, 2
dcl_temps 3
dcl_thread_group 128, 1, 1
dcl_input vThreadIDInGroupFlattened
if_z vThreadIDInGroupFlattened.x
  store_structured g0.x, l(0), l(0), l(255)
endif
sync_g_t
iadd r0.x, vThreadIDInGroupFlattened.x, l(7)
imm_atomic_umin r1.x, g0, l(0, 0, 0, 0), r0.x
imm_atomic_and r1.y, g0, l(0, 4, 0, 0), vThreadIDInGroupFlattened.x
atomic_or g0, l(1, 0, 0, 0), vThreadIDInGroupFlattened.x
sync_g_t
ld_structured r2.xyzw, l(0), l(0), g0.xyzw
mov r1.z, r2.x
mov r1.w, r2.y
store_structured u1.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
