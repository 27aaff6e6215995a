hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(2, 0x80000000, 5, 17), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 7, -1, 2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 10, 15, 13), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
imax r8.xyz, r0.yxyw, l(0)
umin r2.xyz, r8.xyzw, l(110)
umul r1.w, r2.xyz, r1.xyzw, r2.wzwz
min r4.xyzw, r6.zyzy, r7.ywyz
and r8.w, r2.z, l(1)
if_z r8.w
  min r5.xyw, r7.ywyz, r6.zyzy
endif
ilt r2.xyzw, l(-2, -2, -2, -2), r0.yxyx
iadd r2.w, r2.xyzw, l(0, 0, 0, 0)
ine r2.xyzw, r0.xyzw, r2.xyzw
ilt r8.w, r3.z, l(6)
if_z r8.w
  rsq r6.xyzw, l(0.25, 0.25, 0.25, 0.25)
  uge r8.w, r2.z, l(2)
  if_z r8.w
    ushr r3.xyzw, r1.xyzw, r1.xyzw
  else
    ushr r0.xz, r1.xyzw, r1.xyzw
  endif
  lt r4.xyzw, |r6.xyzw|, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  and r8.w, r0.x, l(1)
  mov r0.yw, x0[r8.w + 0].xyzw
  and r8.xyzw, r2.xyww, l(15, 7, 0, 0)
  and r9.y, r0.w, l(3)
  ldms r5.yzw, r8.xyzw, t9.xyzw, r9.y
  min r8.x, r6.yxww, l(0.5)
  max r7.x, r8.xyzw, l(-100.0)
endif
ine r1.x, r2.wxzy, r1.xyzw
and r8.w, r2.w, l(31)
ld_structured r3.xz, r8.w, l(16), t1.wyyx
ilt r8.w, r0.x, l(2)
if_z r8.w
  mul r5.xz, r4.yywy, r7.zyxx
else
  add r5.xz, r5.ywww, r4.xyzw
endif
mul r4.xw, r6.zyyz, l(1.0, 100.0, 3.0, 1.0)
bfi r1.yw, l(-3, -3, -3, -3), r0.xyzw, r2.xyzw, r1.xyzw
not r8.xzw, r0.xyzw
and r3.xzw, r8.xyzw, r2.ywwx
mov r7.w, l(0x80000000, 0.0, 0x7F800000, 1.0)
round_ne r5.xzw, -r5.wwww
and r8.y, r1.z, l(31)
ld_structured r3.yzw, r8.y, l(0), t1.xzyw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(5)
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r2.yzw, r8.z, t0.xyzw
  mov r8.xyz, -r4.xxxx
  mul r6.xyz, r8.xyzw, r7.xyzw
  and r8.w, r3.w, l(31)
  ld_structured_s r3.x, r9.w, r8.w, l(4), t1.wwxw
  check_access_mapped r1.x, r9.w
  bfrev r3.xz, r2.yyyy
  iadd r10.x, r10.x, l(1)
endloop
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_indexrange o8.xyzw 2
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(-2, 8, 11, -2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(2, -1, 15, 16), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 12, 0x12345678, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(32, 5, 12, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
uge r3.xyw, l(1, 6, -2, 32), r1.xyzw
and r8.w, r3.z, l(7)
if_z r8.w
  movc r4.xyz, cb0[7].xyzw, r5.wxyx, cb1[3].xzyw
  and r8.y, r0.z, l(3)
  mov x0[r8.y + 0].xy, r3.wwww
  xor r0.xzw, r3.xyzw, r3.xyzw
  div r7.xyz, |r4.xyzw|, l(0x80000000, 0.0, 0x7F800000, 1.0)
  or r2.xzw, r0.yyyy, cb0[2].yyyw
  exp r6.xzw, |cb1[0].xyzw|
  or r1.yw, cb0[3].wyww, r2.yxzw
  min r7.xzw, l(7.25, -4.0, 0.0, 7.25), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
else
  and r8.x, r2.x, l(3)
  samplepos r6.xy, t9.xyxx, r8.x
  udiv r3.z, null, r2.zxzx, l(1, 1, 1, 1)
  imax r0.xyzw, cb0[6].xyzw, r1.yyyy
  uge r8.w, r0.z, l(7)
  if_nz r8.w
    dp3 r6.w, r4.ywxy, r5.xyzw
  else
    dp3 r7.xyzw, r4.ywxy, r5.xyzw
  endif
  ne r8.xyzw, r4.xwxx, -r4.yzzw
  and r6.xyz, r8.xyzw, cb1[3].xzww
  ishr r2.xyzw, r3.yyxz, r0.xyzw
endif
mov o[r9.x + 8].xyzw, r6.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(4, 14, 0, -3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(11, 19, 18, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 2, -1, 14), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, 7, 0x80000000, 12), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
uge r0.xy, r1.zzwz, r1.yyyy
mov r10.x, l(0)
and r10.y, cb0[6].y, l(2)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  iadd r2.xyzw, cb0[7].xyzw, icb[r10.x + 0].wwww
  mul r6.xyw, r6.xyzw, l(4.0)
  mov r8.xy, l(0, 46, 0, 0)
  ishl r8.y, r8.y, l(0)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  umin r8.x, r8.x, r8.y
  ult r8.z, r8.x, r8.y
  movc r3.xyzw, r8.zzzz, r0.wzwy, r1.zwzy
  ubfe r2.xyz, cb0[2].xyzw, r0.zzzz, l(-1, 12, -1, -2)
  ishr r8.xyzw, r0.xyzw, l(0, 2, 20, 28)
  itof r5.xyzw, r8.xyzw
  mov r8.xy, l(3, 62, 0, 0)
  iadd r8.x, r8.x, l(0)
  iadd r8.x, r8.x, l(0)
  iadd r8.x, r8.x, l(0)
  xor r8.x, r8.x, l(6)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r6.xz, r6.wxzw, r8.zwzw, r5.xyzw
  movc r5.xw, r2.xyzw, r4.xyzw, r6.xyzw
  iadd r10.x, r10.x, l(1)
endloop
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(19, 3, 10, 18), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 32, 18, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
mov r10.x, l(0)
and r10.y, cb0[6].x, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r2.xyw, r8.z, t0.xyzw
  lt r8.xyz, r6.zzxw, cb1[2].yyxz
  and r5.xyz, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
  and r8.x, r1.z, l(7)
  switch r8.x
  case l(0)
    xor r0.xz, r3.yxzx, r2.xwxz
    iadd r1.xz, r2.wxwy, r2.zzzz
    xor r1.z, r3.yxzx, r2.xwxz
    ilt r8.w, cb0[7].w, l(7)
    breakc_nz r8.w
    mul_sat r5.xyz, r4.wyyx, r7.xyzw
    and r8.y, r1.y, l(252)
    ld_raw r1.y, r8.y, t0.zwyx
    umin r4.xyzw, r6.xyzw, r4.xyzw
    eq r5.xyzw, r4.xyzw, r7.zzzz
    uge r8.w, r3.w, l(7)
    if_z r8.w
      eq r6.yz, r7.zzzz, r4.xyzw
    endif
    break
  case l(1)
    eq r5.xz, l(1.0, -4.0, 0.25, -1.0), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    ineg r8.xyzw, r3.yyyy
    iadd r1.xyzw, r1.xyzw, r8.xyzw
    resinfo_rcpFloat r6.xzw, r0.y, t9.xyzw
    and r8.z, r2.z, l(3)
    mov r1.y, cb0[r8.z + 2].xyzw
    uge r8.w, r1.y, l(2)
    breakc_nz r8.w
    ishr r8.xyzw, cb0[2].ywzw, l(11)
    and r0.xyzw, r8.xyzw, l(1)
    umul r7.xyw, r4.xw, r7.zzzz, r4.xyzw
    break
  case l(5)
  case l(6)
    sincos null, r6.yw, |r6.zzww|
    f16tof32 r5.z, r5.wwxy
    movc r7.xy, r1.xyzw, l(0.0, -1.0, 2.0, 0.3), |r4.xyzw|
    mov r8.zw, -|r7.xyzw|
    max r4.zw, r8.xyzw, l(7.25, 0x7F800000, 0.0, 3.0)
    sampleinfo r7.x, t9.x
    break
  endswitch
  add r6.xyzw, r4.yzzx, r7.xywx
  div r4.xz, l(100.0, 0.0, 100.0, 7.25), l(0.0, 0.25, 7.25, 0.0)
  utof r4.xyzw, r7.xyzw
  imul null, r0.xw, cb0[0].wwzy, l(0x12345678, -1, 19, 18)
  and r8.z, r3.y, l(3)
  mov r2.w, cb0[r8.z + 3].yzxz
  ilt r4.xzw, r6.xyxy, l(0.25, 0.0, 1.0, 7.25)
  mad r20.xyzw, r4.xyzw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
  sample_d_cl_s r7.xw, null, r20.xyzx, t7.xyzw, s0, r4.xyzx, r4.xyzx, l(1.0)
  iadd r10.x, r10.x, l(1)
endloop
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_join_phase
dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_output o14.xyzw; dcl_indexrange o12.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(17, 7, 7, 17), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(15, 4, -1, 0x80000000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 18, 0xFFFF, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
mov r10.x, l(0)
and r10.y, cb0[7].w, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  iadd r1.w, r1.xyzw, icb[r10.x + 0].xyzw
  mov r7.yzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  movc r5.x, r2.xyzw, |cb1[5].zwxw|, cb1[6].xyyw
  uge r8.w, r2.z, l(5)
  if_z r8.w
    max r4.x, r6.wxwx, cb1[3].xxzx
  else
    max r4.x, r6.xwzx, r5.xyzw
  endif
  add r5.xw, -|r5.yyxx|, r5.yyzx
  ilt r8.w, r0.x, l(6)
  if_z r8.w
    ishl r3.xyw, r2.xywx, cb0[5].wwww
  else
    mov r3.xyw, r2.xywx
  endif
  round_ni r8.xyzw, r4.xyzw
  ftou r7.xyzw, r8.xyzw
  and r8.z, r0.w, l(3)
  mov x0[r8.z + 0].xyz, r3.wwyx
  and r8.x, r1.y, l(1)
  mov r2.zw, x0[r8.x + 1].yyyy
  iadd r10.x, r10.x, l(1)
endloop
movc r5.xzw, r3.wxyx, cb1[5].xyzw, -r5.xyzw
mov o[r9.x + 12].xyzw, r5.xyzw
ret
