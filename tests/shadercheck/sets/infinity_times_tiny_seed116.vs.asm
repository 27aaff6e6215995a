vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_raw t0
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_structured t1, 32
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texturecube (float,float,float,float) t7
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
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
imad r0.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, 15, 6, 17), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
min r8.x, r5.wzyx, l(1.0)
max r6.x, r8.xyzw, l(0.0)
sincos r6.z, r7.yzw, r5.xxyz
round_z r8.xyzw, l(2.0, 2.0, 2.0, 2.0)
ftoi r7.xyz, r8.xyzw
mad r20.xyzw, r4.xwxy, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
gather4_c r5.xw, r20.xyxx, t4.xyzw, s1.x, r7.x
and r8.x, r3.x, l(252)
ld_raw r3.xw, r8.x, t0.wwxz
dp2_sat r6.xyzw, r4.xyzw, r5.zzzw
add r4.x, r7.xyzw, r4.xzwx
and r8.xyzw, r3.xyzw, l(15, 7, 0, 1)
ld_aoffimmi(0,-3,0) r0.x, r8.xyzw, t12.ywyy
movc r2.x, r1.xzzw, r3.yxzy, r3.xyzw
and r8.z, r1.z, l(252)
ld_raw_s r0.xy, r9.w, r8.z, t0.zxwz
check_access_mapped r3.x, r9.w
movc r7.yw, cb0[5].xyzw, l(100.0, 1.0, 0.0, 2.0), cb1[6].xwwz
round_ni r7.xzw, l(0.3, 0.3, 0.3, 0.3)
ishl r3.w, r1.yxzx, r3.xywy
dp2 r5.xyz, cb1[0].zxxw, r6.xyzw
umin r2.y, r1.xyzw, r3.wyyz
and r8.x, r3.x, l(3)
mov x0[r8.x + 0].yz, r2.xyzw
round_ne r8.xyzw, |r7.xzyw|
ftoi r4.zw, r8.xyzw
imul null, r8.w, cb0[4].yywy, r1.xyzw
iadd r3.w, r8.xyzw, r2.xyzw
and r8.x, r2.w, l(1)
mov r3.xyzw, x0[r8.x + 0].yyyy
ge r8.xyzw, r7.xzyz, r4.zwww
and r5.z, r8.xyzw, cb1[7].xyzw
and r8.y, r0.y, l(1)
mov r2.yw, x0[r8.y + 2].wyww
and r8.x, r0.x, l(3)
mov x0[r8.x + 0].xyzw, r1.xyzw
resinfo r5.xyw, l(3), t6.xyzw
and r8.w, r0.y, l(31)
ld_structured r0.xw, r8.w, l(0), t1.xwyy
and r8.w, r2.x, l(3)
mov r1.yw, cb0[r8.w + 0].wyww
ge r8.yz, l(-1.0, -1.0, 100.0, 0x80000000), r6.xyzw
movc r6.yz, r8.xyzw, r6.zzzw, -|r6.xyzw|
ftoi r7.xzw, -r4.wzwy
and r8.x, r3.y, l(252)
ld_raw r2.yzw, r8.x, t0.yyyy
mad r20.xyzw, r4.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_l r5.z, r20.xyzx, t5.xyzw, s0, l(0.0)
round_ni r8.xyzw, r7.xyzw
ftoi r4.yz, r8.xyzw
mad r5.xyzw, r7.xyzw, r7.xxxx, r6.xyzw
movc r1.zw, cb0[0].xyzw, r3.zzzz, r3.xyzw
ilt r8.w, r3.z, l(1)
if_z r8.w
  ieq r2.xz, r0.ywww, l(14, 9, 18, 13)
  mad r20.xyzw, r6.zxyw, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_l_aoffimmi(-2,-8,-1) r7.xyzw, r20.xyzx, t6.xyzw, s0, r5.x
  ult r0.z, cb0[1].wwzx, r2.yxxw
  mov r11.x, l(0)
  and r11.y, cb0[2].y, l(2)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    ishl r8.z, r11.x, l(4)
    ld_raw r1.xyzw, r8.z, t0.xzxw
    ishr r8.xyzw, l(-2, 1000, -4, 16), l(0, 2, 20, 28)
    itof r4.yzw, r8.xyzw
    f32tof16 r4.zw, l(2.0, 2.0, 3.0, 0.5)
    mov r5.yz, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
    movc r6.yw, r1.wzzw, r5.xyzw, r6.xxwz
    and r8.z, r3.z, l(3)
    mov r2.xyw, cb0[r8.z + 1].xyzw
    and r8.y, r0.y, l(252)
    ld_raw r2.yz, r8.y, t0.xyzw
    dp3 r4.xzw, |r4.zwww|, cb1[0].xyzw
    add r5.xzw, r4.zzww, r4.xyzw
    iadd r11.x, r11.x, l(1)
  endloop
  mul r5.xyzw, r5.wxyy, l(0x80000000, 0.0, 0x7F800000, 1.0)
  and r8.z, r3.y, l(31)
  ld_structured r0.xzw, r8.z, l(4), t1.wzzx
else
  and r8.w, r3.y, l(1)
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
  max r4.xyw, |r6.wwyz|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  dp4_sat r6.y, r7.xyzw, r4.xyzw
  ishr r2.zw, r0.xyzw, r2.xxxx
  min r8.yz, cb1[1].yzyz, l(0.5)
  max r4.yz, r8.xyzw, l(-100.0)
  ftoi r6.xyz, r4.xyzw
  mul r7.y, r5.yywx, l(0.0, 0.0, 0.0, 0.0)
  and r8.xyzw, r2.xyzw, l(15, 7, 1, 0)
  ld_s_aoffimmi(-1,0,0) r7.xyz, null, r8.xyzw, t4.wwzx
  bfi r4.xyzw, r6.xyzw, l(0.3, 2.0, 3.0, 0.5), l(-1.0, -1.0, -1.0, -1.0), r7.ywzw
endif
ilt r8.w, r1.x, l(4)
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
mad r20.xyzw, r4.xyzw, l(0.1), l(0.015625)
gather4_c_s r5.z, null, r20.xyzx, t7.xyzw, s1.x, r4.x
and r8.w, r3.z, l(2)
if_z r8.w
  max r6.xzw, r4.wwww, r4.yxzw
else
  max r7.xyzw, r4.yxzw, r4.wwww
endif
udiv r0.w, null, r3.xyzw, l(1, 1, 1, 1)
mov r10.x, l(0)
and r10.y, cb0[0].x, l(5)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r2.xyzw, r8.z, t0.wwww
  frc r6.zw, |r6.xzzw|
  sincos_sat null, r7.yz, r6.yyyy
  f32tof16 r6.xw, -r7.xyzw
  iadd r10.x, r10.x, l(1)
endloop
and r8.w, r3.x, l(3)
iadd r0.xy, icb[r8.w + 0].xyzw, r2.xwwy
f32tof16 r4.yzw, l(0.0, -1.0, -4.0, -1.0)
and r8.w, r0.y, l(5)
if_z r8.w
  mul r5.xyw, r4.zywy, r7.yzxz
else
  mul r6.xy, r4.zywy, r7.yzxz
endif
and r8.y, r2.w, l(252)
ld_raw r3.z, r8.y, t0.ywww
ge r8.xyzw, l(1.0, 0.25, 0.3, 0x80000000), l(7.25, 0.5, 0.25, 0.3)
and r5.xyzw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
usubb r0.w, r1.xzw, r1.xyzw, r3.zzzz
ilt r8.w, r1.w, l(5)
if_z r8.w
  dp3 r5.xyz, |r4.yyyy|, r7.xyzw
  imad r3.xyzw, r0.xywz, r1.xyzw, r2.wzwz
  iadd r5.z, r7.xzzy, cb1[2].xyzw
  mov r8.xy, l(6, 24, 0, 0)
  umin r8.x, r8.x, r8.y
  xor r8.x, r8.x, l(3)
  ishl r8.y, r8.y, l(0)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r6.xz, r5.yxxx, r8.zwzw, cb1[3].zwxy
  movc r2.xyw, r1.xyzw, r3.xyzw, r3.xyzw
endif
and r8.z, r0.z, l(252)
ld_raw_s r2.yz, r9.w, r8.z, t0.zxxy
check_access_mapped r1.w, r9.w
uge r8.w, r0.w, l(7)
if_z r8.w
  ilt r8.w, r1.w, l(7)
  if_z r8.w
    add r7.y, l(1.0, 3.0, -1.0, 0.5), r5.xyzw
  else
    mov r7.y, r7.xxxx
  endif
  and r8.w, r0.z, l(4)
  if_nz r8.w
    uge r8.w, r3.y, l(5)
    if_z r8.w
      ishr r8.xyzw, l(17, 17, 17, 17), l(0, 2, 20, 28)
      itof r6.yw, r8.xyzw
      ine r6.xyw, -r7.wzwz, r4.yzzz
      and r1.xyzw, l(19, 7, 9, 6), r3.xyzw
      and r8.y, r0.z, l(31)
      ld_structured r3.yz, r8.y, l(16), t1.yyzz
      ge r8.xyzw, r5.ywyw, -r5.xyzw
      and r7.xz, r8.xyzw, r5.xyzw
      uaddc null, r2.yw, cb0[5].yzxw, r0.xyzw
    endif
    ibfe r5.xyz, l(-1.0, 3.0, 1.0, 0.5), r5.xyzw, r6.xyzw
    imax r0.zw, r1.xyzw, r3.yyyy
    mov r8.xy, l(7, 47, 0, 0)
    ishl r8.y, r8.y, l(3)
    ishl r8.y, r8.y, l(0)
    ishl r8.y, r8.y, l(3)
    ult r8.z, r8.x, r8.y
    movc r0.yz, r8.zzzz, cb0[3].zxyw, r2.xyzw
  endif
  and r8.w, r0.x, l(3)
  mov r3.xy, cb0[r8.w + 4].xxxx
  add r4.xyzw, l(0.5, 2.0, 0.0, 0.0), -|r6.xyzw|
  and r8.w, r2.z, l(31)
  ld_structured r1.xz, r8.w, l(16), t1.xyzw
  dp2 r7.y, l(0.0, 7.25, 0.5, 100.0), l(0x80000000, 0.0, 0x7F800000, 1.0)
  and r8.z, r2.y, l(252)
  ld_raw_s r3.xyzw, r9.w, r8.z, t0.zwxx
  check_access_mapped r3.x, r9.w
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
