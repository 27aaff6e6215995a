cs_5_0
dcl_globalFlags refactoringAllowed
dcl_resource_structured t0, 176
dcl_uav_structured u0, 176
dcl_uav_structured u1, 16
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r0.y, vThreadID.x, l(2)
iadd r0.y, r0.y, l(0x2000040)
mov r0.x, vThreadID.x
mov r2.xyzw, l(1, 2, 3, 4)
store_structured u0.xyzw, r0.x, r0.y, r2.xyzw
ld_structured r1.xyzw, r0.x, r0.y, u0.xyzw
ld_structured r2.xyzw, r0.x, r0.y, t0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
atomic_iadd u0, r0.xy, l(5)
imm_atomic_iadd r2.x, u0, r0.xy, l(7)
iadd r1.x, r1.x, r2.x
store_structured u1.xyzw, vThreadID.x, l(0), r1.xyzw
umax r0.y, vThreadID.x, l(172)
umin r0.y, r0.y, l(172)
mov r2.xyzw, l(1, 2, 3, 4)
store_structured u0.xyzw, l(511), r0.y, r2.xyzw
