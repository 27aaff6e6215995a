// Samples of a three-channel cube (t8 at seed 1) on each face at each of its levels: the levels past the second lie
// after a level whose six faces are padded to eight slices, as those of any array are.
cs_5_0
dcl_resource_texturecube (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 24, 1, 1
// thread: face = id % 6, level = id / 6
udiv r0.x, r0.y, vThreadID.x, l(6)
imul null, r0.z, vThreadID.x, l(16)
utof r1.w, r0.x
mov r2.xyz, l(0.3, -0.2, 0.1, 0)
ieq r3.x, r0.y, l(0)
movc r2.x, r3.x, l(1.0), r2.x
ieq r3.x, r0.y, l(1)
movc r2.x, r3.x, l(-1.0), r2.x
ieq r3.x, r0.y, l(2)
movc r2.y, r3.x, l(1.0), r2.y
ieq r3.x, r0.y, l(3)
movc r2.y, r3.x, l(-1.0), r2.y
ieq r3.x, r0.y, l(4)
movc r2.z, r3.x, l(1.0), r2.z
ieq r3.x, r0.y, l(5)
movc r2.z, r3.x, l(-1.0), r2.z
sample_l r3.xyzw, r2.xyzx, t8.xyzw, s0, r1.w
store_raw u0.xyzw, r0.z, r3.xyzw
ret
