cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 4
dcl_uav_structured u1, 4
dcl_uav_raw u2
dcl_input vThreadIDInGroup.x
dcl_temps 2
dcl_thread_group 24, 1, 1
and r0.z, vThreadIDInGroup.x, l(3)
if_nz r0.z
  imm_atomic_alloc r0.x, u1
  store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x
else
  imm_atomic_consume r0.y, u0
  ishl r1.x, vThreadIDInGroup.x, l(2)
  store_raw u2.x, r1.x, r0.y
endif
ret
