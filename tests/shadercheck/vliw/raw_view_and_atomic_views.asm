cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u0
dcl_uav_raw u1
dcl_uav_structured u2, 8
dcl_temps 3
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
ld_raw r1.x, r0.x, u0.xxxx
iadd r1.x, r1.x, vThreadIDInGroupFlattened.x
store_raw u0.x, r0.x, r1.x
atomic_iadd u1, r0.x, r1.x
and r2.x, vThreadIDInGroupFlattened.x, l(3)
imm_atomic_umax r2.y, u2, r2.xx, vThreadIDInGroupFlattened.x
imm_atomic_or r2.z, u1, l(4), r2.y
atomic_xor u2, r2.xx, r2.z
ret
