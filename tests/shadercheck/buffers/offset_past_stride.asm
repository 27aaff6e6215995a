cs_5_0
dcl_globalFlags refactoringAllowed
dcl_resource_structured t0, 176
dcl_uav_structured u0, 176
dcl_uav_structured u1, 16
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
mov r0.xyzw, l(1, 2, 3, 4)
store_structured u0.xyzw, vThreadID.x, l(0x2000040), r0.xyzw
ld_structured r1.xyzw, vThreadID.x, l(0x2000040), u0.xyzw
ld_structured r2.xyzw, vThreadID.x, l(0x2000040), t0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
mov r2.x, vThreadID.x
mov r2.y, l(0x2000040)
atomic_iadd u0, r2.xy, l(5)
imm_atomic_iadd r2.x, u0, l(0, 0x2000040, 0, 0), l(7)
iadd r1.x, r1.x, r2.x
ishl r3.y, vThreadID.x, l(2)
iadd r3.y, r3.y, l(0x2000040)
mov r3.x, vThreadID.x
store_structured u0.xyzw, r3.x, r3.y, r0.xyzw
ld_structured r2.xyzw, r3.x, r3.y, u0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
ld_structured r2.xyzw, r3.x, r3.y, t0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
atomic_iadd u0, r3.xy, l(5)
imm_atomic_iadd r2.x, u0, r3.xy, l(7)
iadd r1.x, r1.x, r2.x
umax r3.y, vThreadID.x, l(172)
umin r3.y, r3.y, l(172)
store_structured u0.xyzw, l(511), r3.y, r0.xyzw
ld_structured r2.xyzw, l(511), l(168), u0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
ld_structured r2.xyzw, l(511), l(172), t0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
ld_structured r2.xyzw, l(511), r3.y, u0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
iadd r3.y, r3.y, l(-8)
ld_structured r2.xyzw, l(511), r3.y, t0.xyzw
iadd r1.xyzw, r1.xyzw, r2.xyzw
store_structured u1.xyzw, vThreadID.x, l(0), r1.xyzw
