cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[2], immediateIndexed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 32, 1, 1
dcl_input vThreadID.x
imad r1.xyzw, vThreadID.xxxx, l(2, 3, 5, 7), cb0[1].xyzw
store_structured u0.xyzw, vThreadID.x, l(0), l(1, 2, 3, 4)
mov r0.x, vThreadID.x
mov r0.y, l(4)
imm_atomic_iadd r2.x, u0, r0.xyxx, r1.x
ld_structured r3.xyzw, vThreadID.x, l(0), u0.xyzw
iadd r3.xyzw, r3.xyzw, r2.xxxx
mov r0.y, l(24)
atomic_iadd u0, r0.xyxx, r1.y
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
ret
