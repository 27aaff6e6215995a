ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc4.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][4].x
imad r0.xyzw, r9.xxxx, l(4, -3, 5, 4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(2, -4, 16, 8), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 0x7FFFFFFF, 15, -4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 31, 0x7FFFFFFF, 0x7FFFFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
and r8.z, r2.z, l(31)
ld_structured_s r3.xyzw, r9.w, r8.z, l(4), t1.zzzz
check_access_mapped r3.x, r9.w
and r8.z, r0.x, l(31)
ld_structured r1.xyzw, r8.z, l(4), t1.xyyw
uge r8.w, r1.w, l(2)
if_nz r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
mov r8.xy, l(7, 65, 0, 0)
iadd r8.x, r8.x, l(6)
xor r8.x, r8.x, l(5)
iadd r8.x, r8.x, l(2)
and r8.x, r8.x, l(7)
mov r0.xyzw, cb0[r8.x + 0].zzzz
and r8.x, r1.y, l(252)
ld_raw r1.z, r8.x, t0.xyzw
ineg r8.x, r3.xyzw
iadd r0.x, l(-1, 14, 17, 1), r8.xyzw
and r8.y, r1.x, l(31)
ld_structured r3.xy, r8.y, l(16), t1.xzww
imad r3.xw, r0.wywx, r2.ywxy, r2.xxxx
mul r6.zw, cb1[1].zyzz, l(-8.0)
dp4_sat r6.w, l(0.0, 3.0, 1.0, 2.0), r6.zzxx
and r8.w, r3.w, l(3)
mov r0.yw, cb0[r8.w + 2].xyzw
and r8.x, r1.z, l(252)
ld_raw r3.xzw, r8.x, t0.xyzw
round_z r8.xyzw, r7.yxwx
ftoi r6.xyz, r8.xyzw
utof r4.xz, r2.xzxz
and r8.x, r2.y, l(3)
mov x0[r8.x + 0].xw, r2.ywyz
and r8.w, r3.y, l(3)
iadd r1.xy, icb[r8.w + 0].xyzw, r0.xxxx
mad r20.xyzw, r4.xyxx, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_d r4.yz, r20.xyzx, t6.xyzw, s0, r5.xyzx, r5.xyzx
ushr r3.xyzw, r1.xwzx, r0.xyzw
utof r6.xw, r1.xyzw
imul null, r8.zw, r3.wzyz, r0.wzzw
iadd r0.zw, r8.xyzw, r2.wwww
and r8.z, r3.x, l(3)
iadd r2.yw, icb[r8.z + 0].xyzw, l(11, 0x12345678, 31, -2)
ftou r5.xy, r7.wxyz
dp4 r6.yz, r6.xzzz, r5.wwyy
and r8.y, r1.w, l(31)
ld_structured_s r3.w, r9.w, r8.y, l(4), t1.xyzw
check_access_mapped r0.z, r9.w
xor r2.zw, r0.xxwz, r2.xxwz
umin r2.xyw, r3.xyzw, r2.yxzw
mad r20.xyzw, r5.yxxz, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_d r7.xy, r20.xyzx, t7.xyzw, s0, r6.xyzx, r6.xyzx
f32tof16 r7.xyzw, l(2.0, 0.0, -4.0, 2.0)
imul null, r3.y, r2.xyzw, l(16)
round_pi r8.xyzw, r6.zwzz
ftou r6.w, r8.xyzw
udiv null, r2.z, r2.xyzw, l(2)
and r8.y, r0.w, l(31)
ld_structured_s r2.xyzw, r9.w, r8.y, l(4), t1.xzww
check_access_mapped r3.w, r9.w
ilt r2.z, r3.xyzw, r2.wzwx
ushr r2.xy, r3.xyzw, l(1000, 1000, 1000, 1000)
imax r8.yzw, r3.xyzw, l(0)
imin r3.yzw, r8.xyzw, l(120)
imax r6.y, r5.zywx, r7.yyzw
and r8.y, r2.x, l(3)
mov r1.xyzw, cb0[r8.y + 3].xyzw
eq r7.yw, cb1[2].xyzw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
mov r4.z, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
rcp r6.xyzw, r6.xxxx
and r3.xyw, r2.xyzw, r3.zxww
and r8.z, r3.z, l(3)
mov x0[r8.z + 0].zw, l(32, 6, 14, 10)
ne r8.xyzw, |r6.xyzw|, r7.xxxx
and r4.yz, r8.xyzw, cb1[1].xxxx
mad r20.xyzw, r7.xxzx, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
gather4_s r4.y, null, r20.xyzw, t8.xyzw, s0.z
ftoi r7.xzw, r7.xyzw
ftoi r4.xw, cb1[6].wwww
utof r6.xy, r1.xwwy
f16tof32 r7.xzw, cb1[0].xyzw
and r8.w, r2.y, l(3)
mov r1.xyw, cb0[r8.w + 3].xyzw
ishr r8.xyzw, r1.xzwz, l(0, 2, 20, 28)
itof r6.xyzw, r8.xyzw
f32tof16 r7.y, r7.wwxw
ine r3.yw, cb0[1].wzwy, r2.xyzw
and r8.y, r2.y, l(252)
ld_raw_s r1.xyzw, r9.w, r8.y, t0.xyzw
check_access_mapped r2.z, r9.w
f32tof16 r4.xyw, r5.wwww
ieq r2.xw, r0.zyyy, r0.xyzw
movc r7.xy, l(10, 10, 10, 10), r4.xyzw, r5.xyzw
ftoi r7.xyzw, r5.yyyy
and r8.xyzw, r3.wzww, l(15, 7, 3, 1)
ld_s r4.xw, null, r8.xyzw, t6.xyzw
dp3 r7.xyw, cb1[1].xwzw, -|r4.xyzw|
and r8.y, r1.w, l(3)
iadd r3.yz, icb[r8.y + 0].xyzw, r1.wwxx
round_pi r8.x, -r6.xyzw
ftoi r6.x, r8.xyzw
and r8.x, r0.z, l(3)
mov r2.yzw, cb0[r8.x + 0].xywy
max r6.xw, l(0.3, 100.0, 100.0, 1.0), r6.yxyy
itof r4.zw, r1.xzwz
max r6.xyzw, l(0.5, 0.5, 0.5, 0.5), |r5.wxwx|
umin r0.xzw, r2.xzxz, l(14, 14, 14, 14)
ilt r1.z, l(12, 17, 19, -1), -r2.xyzw
ineg r8.xzw, cb0[3].xyzy
iadd r3.xzw, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), r8.xyzw
sincos null, r4.xyw, r4.xyzw
not r8.xyz, r1.xxww
or r1.xyz, r8.xyzw, r2.zzyx
and r8.x, r3.w, l(31)
ld_structured r3.xyz, r8.x, l(16), t1.xyzw
and r8.w, r3.y, l(252)
ld_raw r3.xyzw, r8.w, t0.xyzw
and r8.w, r3.y, l(252)
ld_raw r1.xyw, r8.w, t0.wwyx
umax r1.yz, r2.wxwz, r0.yxzw
mad_sat r6.xyz, -r4.xzzy, r5.wzxw, r7.xyzw
or r3.xz, l(-2, -2, -2, -2), l(1, 5, 1, 32)
and r8.y, r2.z, l(3)
mov r1.xyz, cb0[r8.y + 3].xyzw
ftou r5.xyzw, -r7.wwww
bfi r0.w, l(12, 18, 15, 1), r1.zzzz, r3.yyyy, l(17, 17, 17, 17)
and r8.z, r1.y, l(31)
ld_structured_s r2.xyzw, r9.w, r8.z, l(4), t1.xxwx
check_access_mapped r1.z, r9.w
round_ne r4.xyzw, r4.xyzw
utof r7.xyzw, r1.zyww
and r8.x, r1.x, l(1)
mov r1.w, x0[r8.x + 2].xyzw
and r8.y, r1.w, l(3)
mov r3.y, cb0[r8.y + 4].xyzy
iadd r1.yzw, -r3.yxzz, r2.yzzy
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
