cs_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 8, 4, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(32), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(0xFFFF, 0x80000000, 13, 12), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(7, 11, -1, 11), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 19, 15, 17), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 19, 19, 15), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mov r8.xy, l(7, 56, 0, 0)
umin r8.x, r8.x, r8.y
xor r8.x, r8.x, l(0)
imul null, r8.y, r8.y, r8.x
ishl r8.y, r8.y, l(1)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r4.y, |r6.yyyy|, r8.zwzw, r7.zxyz
imad r1.x, cb0[1].wyzy, cb0[6].xyzw, r0.wwyx
imin r1.z, -r3.wxxx, r1.xyzw
and r8.w, r1.z, l(3)
if_nz r8.w
  iadd r3.w, r1.xyzw, r2.xwwy
else
  iadd r0.xz, r1.xyzw, r2.xwwy
endif
xor r1.xz, cb0[1].xyzw, r1.xzyz
ishr r8.xyzw, r2.xyzw, l(0, 2, 20, 28)
itof r6.z, r8.zwyz
ld_structured r1.xy, r9.x, l(128), u0.xyzw
ld_structured r1.yw, r9.x, l(128), u0.zxyz
ld_structured r1.xyz, r9.x, l(128), u0.xyzw
mad r4.x, r5.yxwy, r4.xzyz, -r7.xyzw
and r8.z, r1.x, l(1)
mov r2.xyzw, x0[r8.z + 1].xyzw
itof r7.xzw, cb0[1].xyzw
and r8.w, r3.x, l(3)
iadd r2.zw, icb[r8.w + 0].xzxx, r0.zxwz
mul r4.xyz, r7.xyzw, |r7.wyzw|
round_ni r8.xyzw, r6.zzzz
ftoi r7.xyz, r8.xyzw
and r8.x, r0.w, l(1)
mov r3.xyzw, x0[r8.x + 1].wxxx
ftou r4.xyzw, r4.zxyw
add r4.zw, |r5.wyyx|, l(0.5, 7.25, 3.0, 100.0)
store_structured u0.xy, r9.x, l(128), l(-3, 15, 31, 17)
and r8.w, r3.x, l(3)
iadd r1.xz, icb[r8.w + 0].zyzy, r0.xyzw
min r8.yw, l(0.5, 3.0, 0.5, 1.0), l(100.0)
max r5.yw, r8.xyzw, l(-1.0)
ld_structured r0.xzw, r9.x, l(128), u0.xyzw
and r8.z, r2.w, l(511)
ld r2.xyzw, r8.zzzz, t11.xyzw
utof r6.xyzw, r5.wwyx
utof r5.yzw, r5.xyzw
sincos_sat null, r4.x, r4.xyzw
and r8.w, r1.w, l(3)
iadd r2.xw, icb[r8.w + 0].wxyw, r1.yyyw
mov r8.x, |r5.xyzw|
max r5.x, r8.xyzw, -r4.xyyx
not r8.yw, r3.xyzw
or r2.yw, r8.xyzw, r3.wxyw
mov r0.z, cb0[7].xxzz
round_ne r8.xyzw, |r4.yzzz|
ftoi r7.xyzw, r8.xyzw
and r8.w, r0.y, l(3)
mov x0[r8.w + 0].xyzw, r0.xyzw
ld_structured r2.xyzw, r9.x, l(128), u0.xyzw
and r8.w, r2.z, l(3)
mov r2.x, cb0[r8.w + 1].xyzw
imax r2.w, r0.zyxz, r1.ywxy
sincos r5.xw, null, l(3.0, -1.0, 0.5, 0.25)
lt r8.xyzw, -r5.xyyw, cb1[5].yzzw
and r4.xyzw, r8.xyzw, r6.xxzx
ishr r8.xyzw, r0.xyzy, l(0, 2, 20, 28)
itof r4.x, r8.yxwz
itof r7.yz, l(3.0, 0.5, 100.0, 0.25)
ineg r8.y, r0.yyyy
iadd r1.y, cb0[7].xyzw, r8.xyzw
round_z r8.xyzw, r6.yyyx
ftou r4.yw, r8.xyzw
mov r8.x, |r5.xxxx|
max r6.x, r8.xyzw, |r6.zwxx|
and r8.z, r1.x, l(3)
mov r2.z, cb0[r8.z + 2].xyzw
imax r1.xy, r1.zzzz, r1.wzxw
ieq r3.yw, -r0.wyxw, -r0.ywzw
udiv r2.xyw, null, r3.yzxw, r1.xyzw
and r8.w, r1.w, l(3)
iadd r1.xy, icb[r8.w + 0].xzwz, l(0x80000000, 0x80000000, 0x80000000, 0x80000000)
and r8.z, r1.z, l(3)
iadd r1.y, icb[r8.z + 0].wzwz, cb0[1].xyzw
mov r0.w, icb[3].xyzw
itof r5.xz, cb0[0].xxxx
ine r1.y, r3.wwzx, r1.xxyy
ftou r6.yzw, l(0.25, 0.3, 0.5, 1.0)
iadd r2.z, r2.wwxw, r1.xyzw
imad r3.x, r1.wwww, l(17, 19, 0x7FFFFFFF, 3), r1.xwyy
ishr r8.xyzw, cb0[2].xyzw, l(0, 2, 20, 28)
itof r4.z, r8.zxxw
store_structured u0.xyzw, r9.x, l(128), cb0[0].wxxw
dp3 r6.w, |r6.xyzw|, r5.ywxz
round_z r8.y, l(2.0, 0xFF800000, 2.0, 100.0)
ftou r5.y, r8.xyzw
mul r7.xyzw, r7.xzxz, r6.xzyx
mov r8.y, -|r5.yyyy|
max r6.y, r8.xyzw, l(0.3, 2.0, 7.25, -4.0)
mov r3.yw, cb0[3].yyyy
mad r7.yz, l(-4.0, 0.5, 1.0, -1.0), l(0.3, 0.3, 0.3, 0.3), r4.zwyz
ld_structured r1.w, r9.x, l(128), u0.wwww
itof r4.y, cb0[6].xzyz
and r1.xw, r2.xyzw, r0.xyzw
and r8.y, r0.y, l(3)
mov x0[r8.y + 0].x, r2.xyzw
add r7.xyz, |cb1[2].xyzw|, r5.yxyy
and r8.z, r2.x, l(3)
mov x0[r8.z + 0].xyz, r3.xyzw
not r2.xyz, r3.zxxy
imax r0.yw, l(14, 3, -4, 14), r1.xyzw
itof r6.xz, r2.ywww
round_z r8.xyzw, r7.wywx
ftou r6.xyz, r8.xyzw
utof r6.xy, r1.wxxx
and r8.y, r3.y, l(1)
mov r1.xyzw, x0[r8.y + 0].xyzw
and r8.y, r3.x, l(1)
mov r1.yzw, x0[r8.y + 2].xyzw
udiv r3.xzw, r0.xyzw, r3.ywxy, l(1000)
imul null, r2.xyzw, r3.xyzw, l(7)
min_sat r5.xz, r5.xxyw, r7.xyzw
and r1.xzw, r3.xyzw, r3.zzzz
ige r2.xyw, cb0[1].zyyx, r2.xyzw
round_ne r7.yz, r6.wxyx
imax r0.w, -r3.yzzy, r2.xyzw
itof r7.xzw, l(3.0, 0.25, 100.0, 3.0)
and r8.x, r1.z, l(1)
mov r2.xyzw, x0[r8.x + 2].yxyx
mul r8.w, r6.wzzz, cb1[7].wxzz
add r4.w, r8.xyzw, r4.xyzw
mov r0.xz, cb0[4].xyzw
mov r3.xyw, icb[1].wwww
ushr r8.yzw, cb0[2].xyzw, l(2)
and r0.yzw, r8.xyzw, l(15)
and r8.x, r0.x, l(3)
mov r2.xzw, cb0[r8.x + 4].xxxx
and r8.z, r3.x, l(511)
ld r1.yz, r8.zzzz, t11.xyzw
ushr r2.y, r1.wzzx, r1.xyzw
and r8.w, r2.x, l(1)
mov r1.xyzw, x0[r8.w + 1].zywz
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r0.xyzw
sync_g_t
udiv null, r8.x, r1.y, l(32)
ld_structured r2.xy, r8.x, l(0), g0.xxxx
sync_uglobal_g_t
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
