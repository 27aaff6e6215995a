ps_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture1darray (float,float,float,float) t3
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective v1.xyzw
dcl_input_ps linear noperspective sample v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output oDepth
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 7, 7, 11), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(2, 32, 0x12345678, 9), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-3, 0x12345678, 9, 1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mov r8.xy, l(5, 72, 0, 0)
iadd r8.x, r8.x, l(6)
imul null, r8.y, r8.y, r8.x
ishl r8.y, r8.y, l(1)
and r8.x, r8.x, l(7)
mov r2.xy, cb0[r8.x + 0].wzxw
uge r3.xy, r0.xyzw, r3.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  ilt r8.w, r3.x, l(5)
  discard_nz r8.w
  udiv null, r0.w, r1.xyzw, l(2)
  mov r6.x, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  mad r4.x, r4.xyzw, |cb1[3].xyzw|, r6.zzyy
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    and r8.w, cb0[7].w, l(4)
    discard_z r8.w
    deriv_rty r5.xyzw, l(7.25, 100.0, 1.0, -4.0)
    ne r8.xyzw, l(100.0, 100.0, 0x7F7FFFFF, 0.25), r5.wyzx
    and r7.xyzw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
    lt r4.xz, |r6.ywxz|, l(0x80000000, 0.0, 0x7F800000, 1.0)
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(2)
      breakc_nz r12.z
      iadd r3.xyzw, r2.xyzw, icb[r12.x + 0].xyzw
      uge r1.zw, cb0[0].xyzw, r2.zxwz
      mul r4.xzw, r4.zzzz, l(-8.0)
      ineg r8.x, r2.yzxy
      iadd r1.x, r3.yyzy, r8.xyzw
      mad r20.xyzw, r6.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
      sample_l r7.xy, r20.xyzw, t8.xyzw, s0, r5.x
      mov r7.y, l(0x80000000, 0.0, 0x7F800000, 1.0)
      movc r6.xw, r2.yyxy, r7.yzwz, r5.xyzw
      iadd r12.x, r12.x, l(1)
    endloop
    and r8.x, r3.z, l(1)
    mov r0.y, x0[r8.x + 0].xyzw
    movc r6.xz, r0.xxwy, r6.wyyy, -r5.wwww
    itof r4.yw, r5.yzxy
    uge r11.z, r11.x, l(1)
    breakc_nz r11.z
    mov r3.xyzw, icb[0].xzxx
    ige r3.y, r0.wwww, r0.xxxx
    and r8.w, r3.w, l(3)
    iadd r1.xzw, icb[r8.w + 0].zzzz, r1.xyzw
    and r12.x, r2.w, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ishr r8.xyzw, r1.zyyw, l(0, 2, 20, 28)
      itof r5.xyzw, r8.xyzw
      and r8.w, r1.x, l(4)
      discard_nz r8.w
      round_ne_sat r7.yw, r4.xyzw
      mov r8.xyzw, -r5.zzwz
      mov r7.xyzw, -r8.xyzw
      round_ni r8.xyzw, -r5.xyzw
      ftoi r4.xyzw, r8.xyzw
      and r8.w, r1.y, l(7)
      breakc_nz r8.w
      deriv_rty r5.z, cb1[0].wzzw
      mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
      sample_l_aoffimmi(7,0,0) r4.y, r20.xxxx, t2.xyzw, s0, l(0.5)
    endloop
    mad r20.xyzw, r7.xzyz, l(0.1), l(0.015625)
    sample r5.xyzw, r20.xyxx, t3.xyzw, s0
    mov r6.z, l(0x80000000, 0.0, 0x7F800000, 1.0)
    dp2 r5.xz, r6.wzzy, l(2.0, 0.5, 0x7F800000, 0.0)
    uge r8.w, r2.y, l(2)
    discard_nz r8.w
  endloop
  imin r3.y, -r3.xyzw, r2.yxzx
  imin r1.xyzw, r1.xyzw, r1.xyzw
  uge r3.xyw, r0.xyzw, r3.yyyw
  imin r0.yw, cb0[2].yyyy, r1.zyzw
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  ishr r8.xyzw, r2.xyzw, l(15)
  and r3.xyzw, r8.xyzw, l(0xFFFF)
  mov r0.xyzw, cb0[7].xyyy
  round_pi_sat r5.xyz, |r4.xyzw|
  deriv_rty r4.xyw, r7.wxwy
  log r5.xy, -r7.zywy
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
mov_sat oDepth, r4.x
ret
