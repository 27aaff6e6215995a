cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u1, 16
dcl_temps 6
dcl_thread_group 32, 1, 1
dcl_input vThreadIDInGroupFlattened
iadd r0.x, vThreadIDInGroupFlattened.x, l(-7)
imm_atomic_imin r1.x, u1, l(0, 0, 0, 0), r0.x
imm_atomic_imax r1.y, u1, l(0, 4, 0, 0), r0.x
imm_atomic_umin r1.z, u1, l(0, 8, 0, 0), r0.x
imm_atomic_umax r1.w, u1, l(0, 12, 0, 0), r0.x
imm_atomic_exch r2.x, u1, l(1, 0, 0, 0), vThreadIDInGroupFlattened.x
imm_atomic_cmp_exch r2.y, u1, l(1, 4, 0, 0), l(5), vThreadIDInGroupFlattened.x
atomic_cmp_store u1, l(1, 8, 0, 0), vThreadIDInGroupFlattened.x, l(99)
imm_atomic_and r2.z, u1, l(1, 12, 0, 0), r0.x
atomic_xor u1, l(2, 0, 0, 0), r0.x
atomic_iadd u1, l(2, 8, 0, 0), cb0[1].x
iadd r4.x, vThreadIDInGroupFlattened.x, l(3)
store_structured u1.xyzw, r4.x, l(0), r1.xyzw
iadd r5.x, vThreadIDInGroupFlattened.x, l(40)
store_structured u1.xyz, r5.x, l(0), r2.xyzx
ret
