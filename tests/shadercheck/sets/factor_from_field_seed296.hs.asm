hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_structured t1, 32
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t8
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(0x80000000, 0x80000000, 0x80000000, 0x80000000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x7FFFFFFF, 13, 0x12345678, 1000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(4, 3, 0x80000000, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
mov r8.xy, l(8, 7, 0, 0)
iadd r8.x, r8.x, l(0)
imul null, r8.y, r8.y, r8.x
iadd r8.x, r8.x, l(0)
and r8.x, r8.x, l(7)
mov r1.xyw, cb0[r8.x + 0].ywyw
mad r20.xyzw, r7.xxxx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_l_aoffimmi(7,-4,0) r7.y, r20.xyxx, t4.xyzw, s0, r6.w
swapc r2.yw, r0.z, r2.xzxy, r1.yxyw, r3.wzzy
and r8.w, r1.y, l(3)
iadd r0.xyzw, icb[r8.w + 0].wyww, r3.zzzz
swapc r0.yzw, r2.xyzw, cb0[3].xxzx, r1.yzzw, r3.xyzw
bfi r0.yzw, r3.yyyy, r1.xwxz, r2.xyzx, r0.yyxy
or r0.xyz, r3.zyzw, r2.xxxx
uge r8.w, r3.x, l(5)
if_nz r8.w
  or r1.xyzw, r3.zyzw, r2.xxxx
endif
and r8.w, r3.x, l(3)
iadd r2.w, icb[r8.w + 0].wxzw, cb0[1].yyxx
imul r2.w, r3.xyzw, r1.xyxw, r0.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  ishl r0.xzw, r1.xyzw, l(0)
  ushr r3.xw, r2.xyzw, r3.ywyz
  imul null, r2.xyzw, r0.wwww, r1.xwyx
  xor r3.w, l(5, 18, 18, 4), r2.wzxw
  imul null, r3.yw, r1.xwyx, r0.wwww
  and r8.w, r3.w, l(2)
  if_z r8.w
    mov r8.xy, l(0, 1, 0, 0)
    ishl r8.y, r8.y, l(3)
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r4.xyzw, |r4.wxyy|, r8.zwzw, l(100.0, -1.0, 1.0, 100.0)
    mad r5.yzw, l(2.0, 2.0, 2.0, 2.0), r4.xyzw, -|r4.xzzy|
    mov r8.xyzw, -r7.xzxx
    mov r5.z, -r8.xyzw
  else
    log r6.yzw, -r7.xyzw
    and r8.w, r0.y, l(3)
    mov x0[r8.w + 0].xyzw, r1.xyzw
    mad_sat r6.xz, r7.zwzz, l(100.0, 100.0, 100.0, 100.0), -r4.xyzw
    nop
    ineg r0.xy, r2.wyzw
    umax r2.xyzw, r3.wwwy, r2.xyzw
    ilt r8.w, r3.y, l(7)
    if_nz r8.w
      umax r2.yz, r1.xwxy, r0.xyzw
    else
      umax r3.xyw, r1.xwxy, r0.xyzw
    endif
    and r8.w, r3.x, l(3)
    mov r2.xyzw, cb0[r8.w + 3].zxyx
  endif
  and r8.w, r2.z, l(252)
  ld_raw r0.xyzw, r8.w, t0.xyww
  mov r8.xy, l(6, 26, 0, 0)
  xor r8.x, r8.x, l(4)
  iadd r8.x, r8.x, l(0)
  ishl r8.y, r8.y, l(2)
  and r8.x, r8.x, l(7)
  mov r1.y, cb0[r8.x + 0].wxyy
  and r8.z, r1.z, l(252)
  ld_raw r3.yw, r8.z, t0.zzzy
  ishr r1.xz, r3.yyxw, l(64)
  add r7.xy, |r5.wxwx|, -r7.xwxy
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  uge r8.w, r1.x, l(4)
  breakc_z r8.w
  mad r20.xyzw, r5.wyzx, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  sample_l r7.xy, r20.xyzx, t5.xyzw, s0, l(2.0)
  bfrev r1.xyzw, cb0[7].wxzw
  uge r8.w, r3.z, l(1)
  breakc_nz r8.w
  and r8.y, r2.z, l(3)
  mov r1.w, cb0[r8.y + 4].xyzw
  iadd r0.yw, r2.xyzw, r0.xyzw
  and r8.z, r0.y, l(1)
  mov r2.zw, x0[r8.z + 0].xyzw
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
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(2, -2, -2, 12), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, 8, 5, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(8, 0xFFFF, 4, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-3, 3, 0x7FFFFFFF, 14), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
or r0.z, r3.xyzw, r3.xyzw
mad r5.xyw, l(100.0, 0.25, 100.0, 0.3), r6.xyzw, r5.xyzw
mad r20.xyzw, r7.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
sample_d r4.xz, r20.xyzx, t6.xyzw, s0, r6.xyzx, r6.xyzx
movc r7.yzw, r3.xxxw, r5.zzzz, l(-1.0, -1.0, -1.0, -1.0)
resinfo_uint r3.xy, l(0), t9.xyzw
mov r7.xw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
lt r8.xyzw, r4.yxww, |r4.xxxx|
and r7.xyzw, r8.xyzw, r4.xyzw
dp2_sat r5.xyz, r6.xxxx, |r5.yzwx|
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_indexrange o8.xyzw 2
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(0x80000000, 0x80000000, 11, 0x80000000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 11, 31, 7), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, 14, 14, 14), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(14, 16, 8, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.z, r1.z, l(3)
iadd r1.xyzw, icb[r8.z + 0].xyzw, l(-3, -3, -3, -3)
lt r6.x, r4.ywyw, r5.zwzx
iadd r7.xyw, r5.yxxw, r4.wxzy
lt r7.y, r4.ywyw, r5.zwzx
and r10.x, r3.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.w, r1.w, l(4)
  if_nz r8.w
    add r7.xyzw, r7.xyzw, r4.xyzw
  else
    mov r7.xyzw, l(0.5, 0.5, -1.0, 2.0)
  endif
  and r8.x, r2.z, l(7)
  switch r8.x
  case l(1)
    ilt r6.z, cb1[7].xyzw, r5.zzzz
    umax r4.xzw, r5.xyzw, r6.xyzw
    and r8.z, r3.w, l(31)
    ld_structured r1.z, r8.z, l(0), t1.yyzw
    mad r20.xyzw, r5.wwxz, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
    gather4_c r4.xyz, r20.xyzx, t7.xyzw, s1.x, r5.x
    break
  case l(2)
    and r8.x, r3.w, l(3)
    iadd r0.xyzw, icb[r8.x + 0].wxxy, r1.zywx
    umax r8.x, r3.xyzw, l(3)
    umin r3.x, r8.xyzw, l(66)
    div r5.xyzw, r7.xzzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    break
  case l(5)
    and r8.z, r0.z, l(1)
    mov r0.xyzw, x0[r8.z + 1].xyzw
    iadd r0.x, r0.ywww, cb0[0].yxwz
    sincos null, r5.xz, l(3.0, 7.25, 100.0, 2.0)
    ige r1.x, r3.zywx, r2.wxwy
    ilt r8.w, r0.w, l(1)
    breakc_z r8.w
    uge r8.w, cb0[7].w, l(5)
    if_nz r8.w
      umin r0.yz, r0.wyzx, r2.xyzw
      mov r8.xy, l(2, 79, 0, 0)
      imul null, r8.y, r8.y, r8.x
      imul null, r8.y, r8.y, r8.x
      iadd r0.xyz, cb0[7].ywzx, r8.xyxy
      and r8.x, r2.w, l(3)
      mov x0[r8.x + 0].xyz, r3.xyzw
      continue
    endif
    and r8.y, r1.z, l(1)
    mov r1.yz, x0[r8.y + 1].zwyz
    break
  case l(6)
  case l(7)
    utof r6.w, r4.zwzy
    round_ne r8.xyzw, r4.xxxx
    ftou r4.yz, r8.xyzw
    and r8.x, r0.y, l(3)
    mov x0[r8.x + 0].x, r3.wwxx
    umin r3.x, r1.xyzw, r1.xyzw
    uaddc r0.xz, r1.yw, r3.xyzw, r1.ywwz
    round_ne r8.xyzw, -|r4.xyzw|
    ftoi r4.z, r8.xyzw
    ine r1.xyw, l(16, 1, 2, 14), cb0[3].wyxx
    min r5.yzw, cb1[7].wzyy, l(0.0, 0.0, 0.0, 0.0)
    mov r7.y, l(0x80000000, 0.0, 0x7F800000, 1.0)
    min_sat r5.w, r5.xyzw, r6.ywzw
    break
  endswitch
  ne r8.xyzw, r5.yyxw, r4.wyxx
  and r4.xy, r8.xyzw, cb1[7].zyyy
  ilt r0.xyz, r0.xxwz, -r2.xxwz
  ge r8.xyzw, cb1[5].xyzw, r4.xyzw
  and r5.xw, r8.xyzw, r6.wzxw
endloop
mov o[r9.x + 8].xyzw, r4.xyzw
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(11, -2, 0x7FFFFFFF, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1000, -1, 5, 13), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, 17, 15, -3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
movc r3.xy, l(18, 0, 31, -4), r3.xyzw, r1.yzzw
ishr r8.xyzw, r1.yyxy, l(0, 2, 20, 28)
itof r7.x, r8.xxwy
round_ni r8.xyzw, r7.wxyy
ftou r7.xyzw, r8.xyzw
imax r2.xz, r3.xyzw, l(17, 7, 11, 0x80000000)
round_pi r8.xyzw, -r7.xyzw
ftoi r7.yz, r8.xyzw
ineg r8.yw, r2.xxxx
iadd r2.yw, r2.zzzw, r8.xyzw
ftoi r4.w, r6.xyzw
mov r10.x, l(0)
and r10.y, cb0[0].w, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  umul r3.xyw, r0.yz, r1.xyzw, r2.xyzw
  iadd r5.y, r7.xyzw, cb1[7].wwyz
  mad r20.xyzw, r7.zxwx, l(0.1), l(0.015625)
  gather4 r5.xy, r20.xyzw, t8.xyzw, s0.x
  ilt r8.w, r3.x, l(4)
  if_nz r8.w
    bfi r3.xyw, cb0[7].yyyy, r1.wxww, r1.xyzw, r0.zxwx
    and r8.w, r0.y, l(3)
    mov r1.x, cb0[r8.w + 4].wzyx
    and r8.w, r3.x, l(252)
    ld_raw_s r0.xw, r9.w, r8.w, t0.wxwx
    check_access_mapped r0.x, r9.w
    and r8.w, cb0[7].z, l(7)
    if_nz r8.w
      imax r0.xyzw, r0.yzwz, r0.yzwz
      bfi r5.yz, cb1[0].yyyy, r6.zzzz, r7.yyyy, r4.wwww
      ult r3.xw, r0.xyzw, cb0[7].xyzw
      ge r8.xz, |cb1[5].wyyz|, |r7.wwww|
      movc r4.xz, r8.xyzw, r7.xyzw, |r5.xzwx|
      break
    endif
    break
  endif
  and r8.y, r3.z, l(31)
  ld_structured r1.xyzw, r8.y, l(16), t1.ywyw
  and r8.w, r2.y, l(3)
  mov r1.xyzw, cb0[r8.w + 4].yzxz
  and r8.w, r3.y, l(1)
  mov r3.z, x0[r8.w + 2].xxxx
  and r8.z, r2.x, l(31)
  ld_structured r3.y, r8.z, l(4), t1.yxyz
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
dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_indexrange o12.xyzw 2
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(0x80000000, 4, 1, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 13, 12, 17), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, 11, 7, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-3, 8, 1, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
uge r8.w, cb0[7].w, l(7)
if_z r8.w
  ishl r3.xw, r0.yyzx, r3.wwww
else
  mov r3.xw, r2.zwxz
endif
ilt r8.w, r2.w, l(7)
if_nz r8.w
  add r7.xyw, l(7.25, 3.0, -4.0, 0x7FC00000), r4.yyyy
else
  mov r7.xyw, l(100.0, 0.25, 0.0, 1.0)
endif
umin r4.y, r5.zwxy, l(7.25, 7.25, 7.25, 7.25)
and r8.w, r2.w, l(4)
if_nz r8.w
mov o[r9.x + 12].xyzw, r5.xyzw
ret
endif
mov o[r9.x + 12].xyzw, r5.xyzw
ret
