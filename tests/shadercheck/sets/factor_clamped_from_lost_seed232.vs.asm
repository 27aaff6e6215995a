vs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_structured t1, 32
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_sampler s1, mode_comparison
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(14, 15, 17, 16), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 31, 5, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, 15, 7, 31), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 0x12345678, 11, 1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
f32tof16 r5.y, r5.xyzw
iadd r0.yzw, r0.wyzw, r0.xzxx
ilt r8.w, r1.z, l(3)
if_nz r8.w
  mov r5.xyzw, r6.xyzw
else
  mov r5.xyzw, |r4.xyzw|
endif
mov_sat r8.xyzw, r4.xyzw
mov_sat r7.yz, r8.xyzw
and r8.x, r1.x, l(252)
ld_raw r3.zw, r8.x, t0.wyyx
dp3 r4.yzw, r7.xyzw, r6.yzxy
mov r8.xy, l(7, 51, 0, 0)
iadd r8.x, r8.x, l(3)
iadd r8.x, r8.x, l(4)
ishl r8.y, r8.y, l(3)
xor r8.x, r8.x, l(1)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r5.xyw, r4.yyyy, r8.zwzw, r5.xyzw
ieq r2.z, r2.wwxy, l(15, 10, 9, 9)
and r8.x, r3.x, l(3)
iadd r0.xyw, icb[r8.x + 0].yxzy, r0.xyzw
mov r10.x, l(0)
and r10.y, cb0[7].x, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  resinfo_uint r3.xw, l(1), t2.zywx
  and r1.z, r0.xyzw, l(-1, -1, -1, -1)
  and r8.y, r1.x, l(31)
  ld_structured r1.yzw, r8.y, l(16), t1.yyyy
  uge r1.xyzw, r1.xyzw, r0.wyzz
  mad r20.xyzw, r4.zzzz, l(0.1), l(0.015625)
  gather4_indexable(texturecube)(float,float,float,float) r5.xyz, r20.xyzx, t7.xyzw, s0.x
  movc r2.xyzw, r3.xyzw, cb0[1].wwww, r2.xyzw
  sincos_sat r6.w, null, l(-1.0, -1.0, 0.25, 0.0)
  and r8.z, r1.z, l(3)
  iadd r1.xz, icb[r8.z + 0].xyzw, r3.zxxx
  iadd r10.x, r10.x, l(1)
endloop
usubb r3.yz, r0.xyzw, r1.yyyx, r1.xzyw
resinfo_rcpFloat r7.zw, r0.w, t7.xyzw
bfi r3.y, r2.zzyz, r3.xyzw, r0.zxzy, r0.xyzw
udiv null, r0.xz, r1.xyzw, l(2)
min r8.xyzw, |cb1[7].zyzy|, l(1.0)
max r5.xyzw, r8.xyzw, l(-1.0)
and r8.w, r0.z, l(3)
mov x0[r8.w + 0].xw, r3.xyzw
firstbit_shi r1.xyzw, l(0x7FFFFFFF, 3, 2, 3)
and r8.z, r3.z, l(3)
mov x0[r8.z + 0].xyzw, r1.wzxw
iadd r3.xz, r3.xxwy, r1.zwwz
imax r8.w, r1.zwzz, l(3)
imin r2.w, r8.xyzw, l(143)
min r8.xw, |r6.xyzw|, l(100.0)
max r5.xw, r8.xyzw, l(-100.0)
ieq r0.yw, cb0[6].wzyy, r0.zzzz
and r8.z, r3.z, l(1)
mov r1.xyw, x0[r8.z + 1].xyzw
resinfo_uint r2.yw, l(2), t2.xyzw
ige r0.xyzw, r0.xyzw, r0.wzyy
iadd r3.xyzw, r3.xxzx, r0.yxyz
and r1.xyw, r1.xyzw, l(1, 19, 0x12345678, 0xFFFF)
max r5.x, r7.wyxx, cb1[1].xxwx
and r8.x, r3.w, l(31)
ld_structured r1.z, r8.x, l(16), t1.xyzw
not r0.xzw, cb0[0].zzyz
lt r8.xyzw, l(100.0, 100.0, 100.0, 100.0), r6.xyzw
and r6.x, r8.xyzw, r4.wywy
sincos null, r7.xw, r4.zzwx
itof r6.xy, r0.yzyw
ishr r8.xyzw, r1.xwwy, l(0, 2, 20, 28)
itof r5.xw, r8.wwxw
mov r8.x, r1.xyzw
and r3.x, r8.xyzw, r2.yzxy
and r8.xyzw, r3.xyzw, l(15, 7, 0, 1)
ld_s_aoffimmi(-2,7,0) r2.w, null, r8.xyzw, t12.xyzw
mad r20.xyzw, r5.wwyz, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
sample_l_s r6.xyzw, r9.w, r20.xyzw, t8.xyzw, s0, l(0.5)
check_access_mapped r0.x, r9.w
dtou r6.z, r18.xyxy
and r8.x, r1.y, l(1)
mov r0.xw, x0[r8.x + 1].zwyz
and r8.z, r1.z, l(3)
iadd r2.xzw, icb[r8.z + 0].yzwz, r0.xyzw
and r8.y, r2.x, l(31)
ld_structured r3.xyzw, r8.y, l(16), t1.yzxz
and r8.xyzw, r1.yyyy, l(15, 7, 1, 1)
ld r7.xyzw, r8.xyzw, t5.xyzw
firstbit_lo r2.xzw, r2.xyzw
mov r8.yz, -|r4.xzwz|
add r5.yz, r8.xyzw, r5.wwww
mov r3.zw, r2.zywz
and r8.xyzw, r0.xyzw, l(15, 7, 1, 0)
ld_s_aoffimmi(4,3,0) r7.yzw, null, r8.xyzw, t4.wzzw
f16tof32 r6.xz, r4.zzzz
f16tof32 r5.w, r1.xyzw
ult r2.yz, r0.xyzw, cb0[7].xyzw
imul r3.x, null, r0.wyxx, r0.xyzw
bfrev r2.xyw, r1.zzzz
ge r8.zw, cb1[7].xyzw, l(0.5, 0.5, 0.5, 0.5)
and r7.zw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
round_ne r4.zw, r7.ywwx
ineg r8.x, r2.xyzw
iadd r0.x, r1.yyxz, r8.xyzw
udiv r1.yz, r2.xw, l(2, 32, 16, 15), l(1000)
itof r7.xy, l(11, -4, 2, 0x80000000)
not r8.xzw, r3.xyzw
iadd r0.xzw, r8.xyzw, l(-1, -1, -1, -1)
ine r3.yzw, r2.yxzx, r3.wzzy
f32tof16 r5.xyzw, r4.xyzw
mad r20.xyzw, r7.wywy, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
sample_d r4.zw, r20.xxxx, t2.xyzw, s0, r4.xxxx, r4.xxxx
lt r8.xyzw, -r6.yyzy, r6.xwww
and r6.w, r8.xyzw, r7.xyzw
ftoi r4.z, cb1[0].xyzw
and r8.y, r1.z, l(3)
iadd r1.z, icb[r8.y + 0].ywwz, l(2, 14, -1, 11)
div r5.xyz, -|r4.zzwz|, l(4.0)
ne r8.xyzw, r6.xyzw, r7.xyzw
and r7.yzw, r8.xyzw, l(3.0, 0.0, 3.0, 0.0)
iadd r1.z, l(4, 0, 5, 0xFFFF), l(0x12345678, 0x12345678, 0x12345678, 0x12345678)
and r8.z, r0.y, l(1)
mov r3.xyzw, x0[r8.z + 0].xyzw
and r8.z, r3.y, l(252)
ld_raw_s r0.xyzw, r9.w, r8.z, t0.xxyx
check_access_mapped r1.w, r9.w
mad r20.xyzw, r4.xyzw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_l r6.xyzw, r20.xyxx, t3.xyzw, s0, r6.w
ftou r7.xy, r7.ywzz
imul null, r1.xyzw, r2.wxyx, l(8)
round_pi r4.yzw, -r5.wxwz
f32tof16 r7.xzw, |cb1[4].xyzw|
uaddc null, r3.xz, cb0[2].xyyy, cb0[0].zzww
and r8.x, r2.w, l(252)
ld_raw r3.w, r8.x, t0.xyzw
swapc r3.xyzw, r1.xyz, r2.xyzw, cb0[6].yyzx, r3.yxww
umax r2.xy, r1.xwzy, r1.xxwz
ubfe r2.z, l(-4, 13, 2, 0x80000000), r0.wwxy, r2.xyzw
itof r7.xyw, l(0.3, 100.0, 0.0, 100.0)
utof r5.xy, cb0[3].xzyx
ishr r8.xyzw, r0.xyzw, l(0, 2, 20, 28)
itof r5.xyzw, r8.xyzw
and r8.w, r0.w, l(252)
ld_raw r1.z, r8.w, t0.xyzw
firstbit_shi r0.x, r3.xyxz
min r8.x, r4.xyzw, l(0.5)
max r4.x, r8.xyzw, l(0.0)
mul r5.yzw, -|r6.xyzw|, r5.zzyw
mad r20.xyzw, r6.zzzz, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
and r8.xy, l(18, 18, 18, 18), l(7, 7, 0, 0)
iadd r8.xy, r8.xyxx, l(-4, -4, 0, 0)
gather4_po_s r7.yw, null, r20.xyxx, r8.xyxx, t4.xyzw, s0.y
ilt r8.w, cb0[7].z, l(4)
if_z r8.w
  iadd r2.xz, r0.xyzw, r1.xxxx
else
  iadd r3.zw, r1.xxxx, r0.xyzw
endif
ilt r8.w, cb0[7].w, l(5)
if_z r8.w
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
dp3 r6.y, r4.xxyz, cb1[6].xyzw
ineg r8.yzw, r0.zwzx
iadd r1.yzw, r2.zwxy, r8.xyzw
and r8.w, r3.y, l(31)
ld_structured r2.xzw, r8.w, l(0), t1.zyyw
and r8.w, r0.z, l(7)
if_nz r8.w
  mov r5.yw, |r6.xyzw|
else
  add r5.yw, r4.zzzz, r7.yxxx
endif
ishr r8.xyzw, l(16, 12, 10, 11), l(0, 2, 20, 28)
itof r4.yw, r8.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  mul r7.w, r6.xyzw, l(1.0, 1.0, 1.0, 1.0)
  and r8.w, cb0[7].w, l(4)
  if_nz r8.w
    uge r8.w, r0.z, l(6)
    breakc_nz r8.w
    and r8.x, r2.x, l(3)
    samplepos r7.xy, t10.xyxx, r8.x
    div r7.xyzw, -r7.xyzw, |cb1[2].xyzw|
    ilt r8.w, r0.x, l(4)
    breakc_z r8.w
    imad r5.x, r4.yyyy, r7.xyzw, r6.xyzw
    uge r8.w, r2.x, l(2)
    if_z r8.w
      movc r7.xyzw, r3.xyzw, -r5.yxwy, r7.xyzw
      ftoi r4.xyzw, r4.xyzw
      imin r2.w, l(12, 6, 1, -1), r3.xyzw
      mad r20.xyzw, r6.yxzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
      gather4_c r6.xy, r20.xyzx, t5.xyzw, s1.x, r6.y
      mov r4.y, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
      round_z r4.xzw, r7.xzyw
      countbits r2.yw, cb0[1].xyzw
      and r8.z, r3.z, l(31)
      ld_structured r2.y, r8.z, l(0), t1.yzwx
      break
    endif
    or r0.xzw, r3.yzwx, cb0[4].xzww
  endif
  ult r0.xyw, r1.xwxz, r3.xyzw
  uge r8.w, r3.y, l(7)
  breakc_nz r8.w
  iadd r2.xw, r0.xyzw, l(0, 0, 0, 0)
  and r8.z, r3.z, l(1)
  mov r3.xyzw, x0[r8.z + 0].zzwz
  and r8.y, r1.w, l(3)
  mov x0[r8.y + 0].xyzw, r1.xyzw
  uge r10.z, r10.x, l(2)
  breakc_nz r10.z
  ilt r8.w, r0.w, l(5)
  breakc_z r8.w
  ge r8.zw, r7.xyzw, |r6.xyzw|
  movc r4.zw, r8.xyzw, -r7.xyzw, cb1[2].xyzw
  ishr r8.xyzw, r2.zzxy, l(0, 2, 20, 28)
  itof r4.w, r8.xyzw
  uge r8.w, r3.z, l(3)
  breakc_z r8.w
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
