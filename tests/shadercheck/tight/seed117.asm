gs_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture1darray (float,float,float,float) t3
dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_input vPrim
dcl_inputprimitive point
dcl_outputtopology linestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 3
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(9, 1000, 0xFFFF, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, -2, 18, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 3, 3, 3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, -4, 0x7FFFFFFF, 8), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(0)
iadd r2.xyzw, r2.xyzw, v[r8.x + 0][0].xyzw
mad r5.xyzw, v[0][1].xyzw, r6.xyzw, r5.xyzw
mov r8.xy, l(4, 41, 0, 0)
imul null, r8.y, r8.y, r8.x
and r8.x, r8.x, l(7)
mov r2.xyw, cb0[r8.x + 0].zwxz
mov r8.xy, l(0, 45, 0, 0)
ishl r8.y, r8.y, l(2)
imul null, r8.y, r8.y, r8.x
ishl r8.y, r8.y, l(0)
iadd r8.x, r8.x, l(5)
iadd r2.xy, r0.xyzw, r8.xyxy
and r8.x, r2.w, l(7)
switch r8.x
case l(0)
  cut
  div r7.xz, l(0.25, 100.0, 0.3, 100.0), |r7.zxwx|
  ushr r6.yzw, r7.zwzz, r7.wzyx
  break
case l(4)
  mov o4.xyzw, r0.xyzw
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  mov o2.xyzw, r6.xyzw
  mov o3.xyzw, r7.xyzw
  emit
  ne r8.xyz, |r5.xyzw|, |r4.zwwy|
  and r6.xyz, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
  sincos r4.xw, r5.w, r4.zzzz
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    xor r3.xyz, r2.xyzw, r0.zxzz
    and r8.z, r1.y, l(3)
    mov x0[r8.z + 0].xz, r3.yxww
    mov o4.xyzw, r0.xyzw
    mov o5.xyzw, r1.xyzw
    mov o6.xyzw, r2.xyzw
    mov o7.xyzw, r3.xyzw
    mov o0.xyzw, r4.xyzw
    mov o1.xyzw, r5.xyzw
    mov o2.xyzw, r6.xyzw
    mov o3.xyzw, r7.xyzw
    emit
    and r8.x, r3.y, l(1)
    mov r0.xyzw, x0[r8.x + 2].xzzz
    mad r20.xyzw, r4.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
    sample_c_lz r6.z, r20.xyzx, t7.xxxx, s1, r4.z
    ushr r3.xzw, r0.xyzw, r3.wwzx
    umax r8.xz, r2.yyyy, l(3)
    umin r2.xz, r8.xyzw, l(203)
    uge r11.z, r11.x, l(4)
    breakc_nz r11.z
    imul null, r8.xyzw, l(5, -2, 1000, 19), r1.xyzw
    iadd r1.xyzw, r8.xyzw, r1.xyzw
    and r12.x, r2.x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      imin r2.w, r2.xzww, r1.yyzy
      and r8.w, r2.z, l(3)
      iadd r3.zw, icb[r8.w + 0].zwxy, r3.xyzw
      mov o4.xyzw, r0.xyzw
      mov o5.xyzw, r1.xyzw
      mov o6.xyzw, r2.xyzw
      mov o7.xyzw, r3.xyzw
      mov o0.xyzw, r4.xyzw
      mov o1.xyzw, r5.xyzw
      mov o2.xyzw, r6.xyzw
      mov o3.xyzw, r7.xyzw
      emit
      mad r20.xyzw, r5.wwxw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
      sample_l r5.xyzw, r20.xyzw, t8.xyzw, s0, r5.x
      and r8.xyzw, r2.xwxy, l(15, 7, 1, 0)
      ld r7.y, r8.xyzw, t4.xyzw
    endloop
    and r8.x, r2.x, l(3)
    mov x0[r8.x + 0].xyzw, r2.wyww
    ineg r0.w, l(8, 8, 8, 8)
    and r8.xyzw, cb0[5].xyzw, l(15, 1, 0, 0)
    ld r7.yzw, r8.xyzw, t2.wzzw
    and r8.x, r1.y, l(1)
    mov r1.xyzw, x0[r8.x + 2].yyzw
  endloop
  mov r8.xy, l(0, 96, 0, 0)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  and r8.x, r8.x, l(7)
  mov r0.yz, cb0[r8.x + 0].wwww
  and r8.w, r2.x, l(3)
  iadd r3.xyz, icb[r8.w + 0].zwzy, r0.xyzw
  mov r8.xy, l(0, 96, 0, 0)
  ishl r8.y, r8.y, l(0)
  xor r8.x, r8.x, l(7)
  iadd r0.z, r0.zxww, r8.xyxy
  resinfo r4.xyzw, l(1), t4.xyzw
  break
case l(6)
  umad r1.x, l(15, 1000, 7, 19), r3.xzyz, r1.zywx
  ieq r8.xy, r2.xyzw, r2.yyzy
  movc r0.xy, r8.xyzw, r2.zxww, cb0[1].zwxw
  movc r0.xyzw, cb0[4].xyyz, l(-3, 10, 6, 12), r0.yyyy
  uge r8.w, r0.x, l(7)
  if_nz r8.w
    mad r20.xyzw, r5.xwww, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
    sample_c_lz r4.z, r20.xxxx, t2.xxxx, s1, r5.x
    ge r8.xyzw, r4.yyyy, r7.xyzw
    and r6.yzw, r8.xyzw, r4.zyzx
    or r2.xyzw, r1.xyzw, cb0[4].zyyy
    break
  endif
  break
default
  uge r8.w, r0.x, l(2)
  breakc_z r8.w
  mad r20.xyzw, r6.ywwy, l(0.1), l(0.3, 0.2, 0.6, 0.7)
  sample_l_aoffimmi(7,0,0) r5.xw, r20.xyxx, t3.xyzw, s0, l(0.5)
  eq r5.xyw, l(-4.0, 0.25, 7.25, 0.0), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  uge r8.w, cb0[7].w, l(6)
  if_z r8.w
  mov o4.xyzw, r0.xyzw
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  mov o2.xyzw, r6.xyzw
  mov o3.xyzw, r7.xyzw
  emit_then_cut
  ret
  endif
  mov r1.x, cb0[0].ywzz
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
emit_then_cut
ret
