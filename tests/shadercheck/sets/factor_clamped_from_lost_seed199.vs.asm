vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_input_sgv v3.x, instance_id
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
iadd r9.x, r9.x, v2.x
imad r0.xyzw, r9.xxxx, l(13, 13, 13, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1000, 6, 0xFFFF, 13), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imad r1.xy, v3.xxxx, l(3, 5, 0, 0), r1.xyxx
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.z, r3.y, l(31)
ld_structured_s r0.xyzw, r9.w, r8.z, l(4), t1.xyzw
check_access_mapped r2.x, r9.w
ilt r0.xyzw, l(11, 7, -4, 0x80000000), r1.xyzw
ine r3.xyw, l(12, 12, 12, 12), r3.wzxw
ftou r6.xyzw, r7.zwzw
sincos null, r6.xyzw, -r4.xyzw
umax r1.xyz, cb0[5].xyzw, r1.xyzw
and r8.x, r2.y, l(31)
ld_structured r0.yzw, r8.x, l(16), t1.xyzw
f32tof16 r7.xz, r4.zwxw
round_pi r8.xyz, r4.xyzw
ftou r7.xyz, r8.xyzw
round_z r8.xyzw, l(0.0, 1.0, 100.0, -1.0)
ftoi r7.xyzw, r8.xyzw
and r8.y, r1.y, l(3)
iadd r2.z, icb[r8.y + 0].yxxx, r3.zzwx
itof r4.yzw, l(10, -4, 2, 16)
or r2.xz, l(10, 0xFFFF, -1, 17), r2.xyzw
itof r7.xyzw, r7.xyzw
and r8.z, r0.y, l(252)
ld_raw r1.xw, r8.z, t0.xyzw
div r4.xyzw, r6.zwxw, l(0.25)
ushr r1.xyzw, cb0[7].yxyz, r3.yyyy
sincos r5.xyzw, r6.yzw, -cb1[1].yyyw
movc r4.xzw, r0.xyzw, r5.xyxw, r6.yyyz
imul null, r3.yw, l(-1, -1, -1, -1), l(3)
and r8.y, r0.w, l(1)
mov r0.yzw, x0[r8.y + 1].xyzw
umax r2.zw, r1.yywz, r1.wxxy
swapc r0.xyzw, r2.xyzw, r3.xzzw, cb0[7].xyzw, r2.zzzz
utof r7.xyz, r2.xyzw
and r8.y, r0.x, l(252)
ld_raw r0.xyzw, r8.y, t0.wxxw
ishr r8.xyzw, r0.xyzw, l(2)
and r1.xyzw, r8.xyzw, l(0xFFFF)
imul null, r1.yw, l(10, 1000, -3, 7), l(2)
and r8.y, r0.x, l(252)
ld_raw_s r3.xyw, r9.w, r8.y, t0.zwwy
check_access_mapped r3.x, r9.w
dp4_sat r4.w, l(0.3, 100.0, 0.0, 2.0), l(7.25, 0.0, 3.0, 0.3)
f16tof32 r5.xz, l(100.0, 100.0, 100.0, 100.0)
ilt r2.xyz, r1.zywy, -r3.zzyx
mul r6.xyw, |r6.zwzz|, r5.xyzw
mad r20.xyzw, r6.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
sample_l r4.xw, r20.xyzx, t7.xyzw, s0, l(0.0)
itof r4.xz, r1.zwwx
mad r4.xyz, r6.xzww, cb1[2].zwxy, r5.wwww
ushr r8.yw, r3.xyzw, l(3)
and r2.yw, r8.xyzw, l(255)
round_ni r8.xyzw, l(0.3, 1.0, 0.3, 0.5)
ftou r7.x, r8.xyzw
and r8.z, r1.z, l(1)
mov r1.y, x0[r8.z + 1].xwzw
utof r7.zw, r2.wxxx
f16tof32 r5.xyzw, r1.zxwz
f32tof16 r4.xyw, -|r4.xyzw|
and r8.w, r3.z, l(1)
mov r2.xyw, x0[r8.w + 1].yzwz
sincos r6.zw, r7.xyzw, -r5.xyzw
umul r2.z, r3.xw, r1.wyzx, cb0[3].xyzw
imul null, r2.xzw, r0.xwwx, l(2)
and r8.x, r2.x, l(1)
mov r1.w, x0[r8.x + 2].zxwz
ine r2.xyw, r1.zyyx, cb0[2].xyzw
bfi r0.xw, r0.wwwx, r3.zwyz, r1.xyzw, cb0[7].xxwx
div r4.xyz, |r4.xyzw|, r6.xyzw
mad r20.xyzw, r7.xyxx, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
gather4 r5.xyzw, r20.xyzw, t8.xyzw, s0.x
dp3 r5.xyzw, r4.xyzw, cb1[0].xyzw
mad r4.xyzw, r4.xyzw, r5.zyyw, cb1[6].xyzw
mad r20.xyzw, r5.xyzw, l(0.1), l(0.015625)
sample_l_s r5.x, r9.w, r20.xxxx, t2.xyzw, s0, l(0.5)
check_access_mapped r2.w, r9.w
xor r3.yw, l(11, 13, 18, 0xFFFF), r0.xyzw
ftoi r6.x, r5.yxxw
ishr r8.xyzw, r3.yyzx, l(0, 2, 20, 28)
itof r6.xzw, r8.xyzw
and r8.x, r3.y, l(31)
ld_structured r0.w, r8.x, l(0), t1.wzxy
div_sat r7.z, -r7.xyzw, r6.xyzw
mad r7.xyzw, |r7.xyzw|, cb1[2].xyyw, l(-4.0, -1.0, 1.0, 0.5)
f16tof32 r7.y, r4.zyxx
and r8.y, r1.y, l(252)
ld_raw r3.xw, r8.y, t0.xyzw
and r8.w, r1.z, l(1)
mov r2.xyzw, x0[r8.w + 0].xxxx
itof r6.yzw, r4.xyzw
ishl r8.xw, r2.yxyx, l(11)
ushr r3.xw, r8.xyzw, l(2)
and r8.w, r1.w, l(1)
mov r1.w, x0[r8.w + 2].xxyy
or r2.xzw, l(19, 0x80000000, 32, 13), r3.xyzw
round_z r8.x, r7.xyzw
ftoi r6.x, r8.xyzw
and r8.w, r3.x, l(3)
mov x0[r8.w + 0].yz, r3.xxxz
and r8.y, r2.z, l(3)
iadd r0.xyzw, icb[r8.y + 0].ywyy, r2.wywy
imul null, r8.xyzw, r2.zxzx, r3.xyzw
iadd r0.xyzw, r8.xyzw, r2.xyzw
bfrev r0.yzw, r2.xyzw
and r8.w, r3.w, l(252)
ld_raw r2.zw, r8.w, t0.xyzw
round_z r8.xyzw, r6.xyzw
ftou r7.y, r8.xyzw
f32tof16 r5.xyzw, r4.wzyw
and r8.w, r3.y, l(252)
ld_raw r2.y, r8.w, t0.xxzz
and r8.w, r0.w, l(1)
mov r0.xyw, x0[r8.w + 2].wywx
round_ni r8.xyzw, r5.yyyy
ftou r6.yzw, r8.xyzw
uge r3.zw, r1.ywww, cb0[1].xyzw
ishr r8.xyzw, r1.wywx, l(0, 2, 20, 28)
itof r4.w, r8.xyzw
utof r4.xyzw, r6.xyzw
sincos r5.xyzw, null, r5.wyxy
movc r3.xw, l(-1, -1, -1, -1), l(1000, 18, 32, 2), r2.xxxx
movc r0.yw, r0.wwzw, r2.yzzz, r3.wxxy
and r8.x, r1.y, l(1)
mov r1.zw, x0[r8.x + 0].xyzw
mad r20.xyzw, r7.xyxx, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
sample_d_cl_s r5.zw, null, r20.xyxx, t3.xyzw, s0, r5.xxxx, r5.xxxx, l(1.0)
and r8.y, r2.y, l(3)
iadd r3.zw, icb[r8.y + 0].zxww, l(10, 10, 10, 10)
and r8.x, r2.x, l(252)
ld_raw r0.z, r8.x, t0.xxxy
ieq r1.xyzw, r1.xyzw, l(19, 0xFFFF, -4, 9)
imul null, r0.xz, r3.zxyy, l(-4)
ieq r6.xyzw, r5.xyzw, r7.wyxw
and r8.xyzw, r1.xyzw, l(511, 0, 0, 0)
ld r0.xyzw, r8.xyzw, t11.xyzw
mov r8.xy, l(3, 79, 0, 0)
ishl r8.y, r8.y, l(3)
xor r8.x, r8.x, l(0)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r7.xzw, -r5.xxxx, r8.zwzw, r5.yxyw
mad r6.yzw, r7.yxwy, r5.zzxx, r5.ywwz
and r8.z, r3.y, l(252)
ld_raw r0.xyzw, r8.z, t0.xxzy
uge r1.zw, r1.xxwz, r2.xxwy
iadd r1.yzw, r2.xxxx, l(0, 0, 0, 0)
ilt r8.w, r3.w, l(5)
if_nz r8.w
  lt r7.xyz, r5.xyzw, r5.yzyz
else
  lt r4.xw, r5.xyzw, r5.yzyz
endif
dp3 r7.xy, |r7.xyzw|, |r7.xyzw|
and r8.x, r0.z, l(7)
switch r8.x
case l(0)
  log r5.yz, r5.wywx
  imin r1.yzw, cb0[4].yywz, r3.xyzw
  ilt r8.w, r2.x, l(7)
  breakc_z r8.w
  and r8.z, r3.x, l(3)
  mov r3.yw, cb0[r8.z + 4].xyzw
  and r8.y, r1.w, l(252)
  ld_raw r3.x, r8.y, t0.zwzz
  and r8.w, r3.w, l(1)
  mov r1.z, x0[r8.w + 0].xxxx
  mov r11.x, l(0)
  and r11.y, cb0[0].x, l(3)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    ishl r8.z, r11.x, l(4)
    ld_raw r3.yw, r8.z, t0.xxxx
    mov r8.xy, l(4, 60, 0, 0)
    umin r8.x, r8.x, r8.y
    and r8.x, r8.x, l(7)
    mov r1.xzw, cb0[r8.x + 0].xyzw
    mov r8.xy, l(7, 90, 0, 0)
    imul null, r8.y, r8.y, r8.x
    ishl r8.y, r8.y, l(1)
    and r8.x, r8.x, l(7)
    mov r1.xyzw, cb0[r8.x + 0].xyzw
    uge r4.yzw, cb1[0].xyzw, r5.xyxz
    and r8.w, r2.w, l(4)
    if_nz r8.w
      round_ni r8.w, r7.xxww
      ftoi r4.w, r8.xyzw
      and r8.w, r2.y, l(3)
      mov x0[r8.w + 0].xy, r1.yxxw
      ineg r8.xyw, r0.xyzw
      iadd r2.xyw, r3.xyzw, r8.xyzw
      and r8.w, r0.w, l(1)
      if_z r8.w
        add r4.z, r7.wwyw, r6.xyzw
      else
        add r5.yw, r6.xyzw, r7.wwyw
      endif
      movc r6.xyz, r1.wwxy, cb1[4].xyzw, |r4.xyzw|
      add r5.yw, r6.xyzw, l(-0.0, -0.0, -0.0, -0.0)
      break
    endif
    and r8.xyzw, r0.yxyz, l(15, 7, 0, 1)
    ld r3.yz, r8.xyzw, t12.zzxz
    uge r8.w, r0.y, l(6)
    breakc_nz r8.w
    and r8.w, r0.x, l(252)
    ld_raw_s r1.zw, r9.w, r8.w, t0.xyzw
    check_access_mapped r1.y, r9.w
    add r6.xyw, r4.yxzw, r4.wwww
    and r8.w, r0.y, l(7)
    if_z r8.w
      add r7.z, r4.yxzw, r4.wwww
    endif
    iadd r11.x, r11.x, l(1)
  endloop
  break
case l(4)
  ibfe r0.y, l(12, 15, 7, 32), r1.xyzw, r1.xyzw
  utof r5.xyw, r2.xyyy
  bfi r0.yzw, r0.xxxx, r0.zyzz, r0.xyzw, r2.yyyy
  uge r8.w, r2.x, l(3)
  if_nz r8.w
    dp3 r4.w, l(-4.0, -4.0, -4.0, -4.0), r6.wzyy
    umin r3.y, l(10, 10, 2, -1), cb0[0].xyzw
    and r7.xyzw, r4.zwzy, r5.xyzw
    and r7.xw, cb1[6].xyzw, cb1[2].xyzw
    firstbit_hi r5.w, cb1[5].wxww
    uge r8.w, r2.y, l(4)
    breakc_nz r8.w
    mul r4.xyz, cb1[1].xyzz, l(-4.0, 0.3, 0x807FFFFF, 3.0)
    break
  endif
  break
case l(5)
  and r8.z, r0.z, l(3)
  mov x0[r8.z + 0].yz, l(0x12345678, 3, -1, 1000)
  ilt r2.xyw, l(11, 15, 12, 11), r2.xyzw
  and r8.y, r3.z, l(3)
  mov r0.xy, cb0[r8.y + 1].xyzw
  min r8.xyz, r6.yywy, l(100.0)
  max r6.xyz, r8.xyzw, l(-1.0)
  mov_sat r8.xyzw, r4.wzzy
  mov_sat r7.yzw, r8.xyzw
  break
default
  add r7.xw, r7.wzyy, cb1[0].xyxx
  add r5.xw, r4.yxxx, r7.wxxx
  ilt r8.w, r3.w, l(5)
  if_z r8.w
    add r6.xyz, r4.yxxx, r7.wxxx
  endif
  mad r7.xw, r5.xyzw, l(0.5, 1.0, 0.25, -4.0), |cb1[4].wzwz|
  break
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
