cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {16976155, 19259943, 45210182, 286331153}, {306783378, 330382097, 7, 0x80000001} }
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 8, 1, 1
ushr r0.x, vThreadID.x, l(2)
and r0.y, vThreadID.x, l(3)
mov r1.x, icb[r0.x + 0].xyzw
mov r1.y, icb[r0.x + 0].yyyy
mov r1.z, icb[r0.x + 0].zzzz
mov r1.w, icb[r0.x + 0].wwww
ieq r2.xyzw, r0.yyyy, l(0, 1, 2, 3)
and r1.xyzw, r1.xyzw, r2.xyzw
or r1.xy, r1.xyxx, r1.zwzz
or r1.x, r1.x, r1.y
udiv r2.xy, r3.xy, l(0xffffffff, 0xfffffffe, 0, 0), r1.xxxx
ineg r1.y, r1.x
udiv r2.zw, r3.zw, l(0, 0, 0xffffffff, 0xfffffffe), r1.yyyy
ishl r0.z, vThreadID.x, l(5)
store_raw u0.xyzw, r0.z, r2.xyzw
iadd r0.z, r0.z, l(16)
store_raw u0.xyzw, r0.z, r3.xyzw
ret
