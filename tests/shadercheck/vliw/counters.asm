cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 4
dcl_uav_structured u1, 4
dcl_input vThreadIDInGroup.x
dcl_temps 2
dcl_thread_group 8, 1, 1
imm_atomic_alloc r0.x, u1
imm_atomic_consume r0.y, u0
iadd r1.x, r0.y, l(-80)
store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x
store_structured u1.x, r1.x, l(0), r0.x
ret
