hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture2dms(4) (float,float,float,float) t9
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(13, 10, 0xFFFF, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 15, 19, 0x80000000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 0x12345678, 11, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
and r8.x, r1.x, l(252)
ld_raw r2.yz, r8.x, t0.xyzw
mad r20.xyzw, r5.yzxw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
gather4_s r5.z, null, r20.xyxx, t4.xyzw, s0.y
ige r2.z, l(9, 9, 9, 9), r3.zwww
ibfe r2.yw, r2.zwzw, r0.xyzw, cb0[1].xyzw
and r8.z, r2.y, l(3)
iadd r0.yz, icb[r8.z + 0].xwzw, r0.wxxx
round_z r8.xyzw, |r4.wxxy|
ftoi r5.yz, r8.xyzw
and r8.y, r0.x, l(3)
iadd r2.z, icb[r8.y + 0].xyzw, r3.xyzw
mov r6.xyw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
dp2_sat r4.z, l(-4.0, -4.0, -4.0, -4.0), |r5.zzwy|
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  bfrev r4.z, r4.xyzw
  and r8.w, r0.z, l(3)
  iadd r3.xyzw, icb[r8.w + 0].xyzw, l(5, 4, 13, 0x12345678)
  ige r3.yzw, l(4, 0x7FFFFFFF, 31, 0), r0.yxwz
  itof r6.xw, r1.zwwy
  sincos_sat r7.yzw, null, -r5.wwww
  ilt r8.w, r1.z, l(1)
  if_z r8.w
    movc r7.z, l(6, 6, 6, 6), r4.xyzw, -r7.xwyy
    umax r1.xyzw, cb0[3].zzzz, r3.wyzx
    log r4.yw, r5.xyzw
    bfi r0.xw, r1.xxxx, r2.xyzw, r1.xzwx, r0.xyzw
  endif
  ineg r8.xz, cb0[3].ywyx
  iadd r3.xz, l(10, -1, 8, 18), r8.xyzw
  sincos_sat r7.xyw, null, l(7.25, 7.25, 7.25, 7.25)
  ibfe r3.xzw, r2.xyzw, r0.wywz, r0.xyzw
endloop
and r8.y, r3.w, l(31)
ld_structured_s r3.x, r9.w, r8.y, l(4), t1.xyzw
check_access_mapped r2.y, r9.w
and r8.w, r3.x, l(252)
ld_raw_s r1.xyzw, r9.w, r8.w, t0.wwxx
check_access_mapped r3.z, r9.w
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  mad r20.xyzw, r6.zxzy, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  gather4_s r6.yzw, null, r20.xyzx, t5.xyzw, s0.w
  and r8.w, r3.y, l(31)
  ld_structured r0.xyzw, r8.w, l(0), t1.xyww
  mov r8.xy, l(0, 55, 0, 0)
  ishl r8.y, r8.y, l(0)
  xor r8.x, r8.x, l(4)
  iadd r8.x, r8.x, l(4)
  and r8.x, r8.x, l(7)
  mov r3.xzw, cb0[r8.x + 0].xyzw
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
dcl_hs_fork_phase_instance_count 1; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_indexrange o8.xyzw 1
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(-1, 2, 17, 15), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0xFFFF, -4, 19, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
ishr r3.w, r2.xyzw, cb0[4].xxxx
and r8.x, r2.z, l(7)
switch r8.x
case l(1)
case l(2)
  round_ne r4.yz, r7.xyzw
  itof r7.x, cb1[1].xxxw
  mad r20.xyzw, r4.wzzz, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
  sample_d_cl_s r5.x, null, r20.xyzx, t6.xyzw, s0, r4.xyzx, r4.xyzx, l(1.0)
  uge r1.xz, r0.zxxw, r2.xxxy
  movc r2.xyzw, r2.zzzw, r0.xyzw, r2.yyzy
  ult r2.xyzw, r3.wwzx, r2.xyxw
  max r5.xw, -r7.xyzw, -r5.xyzw
  ushr r3.xyzw, cb0[3].wwzz, l(18, 0, 14, 7)
  uge r8.w, cb0[7].w, l(4)
  if_nz r8.w
    udiv r1.xyz, r2.xz, l(-3, -3, -3, -3), l(3)
    ilt r3.yzw, r2.xxxx, l(9, 1, 3, 6)
    mad r6.y, r6.xyzw, r4.zzzz, r6.xyzw
    dp3 r6.yz, r5.xyzx, -r6.xyzw
    max r5.xz, r4.xyzw, r7.wxxy
    mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
    sample_d r5.xz, r20.xyzx, t7.xyzw, s0, r4.xyzx, r4.xyzx
    mad r20.xyzw, r6.xxwz, l(0.1), l(0.015625)
    sample_l_s r6.xz, r9.w, r20.xyzw, t8.xyzw, s0, r6.w
    check_access_mapped r0.x, r9.w
    break
  endif
  break
case l(4)
  and r8.xyzw, cb0[2].zxwz, l(15, 7, 1, 0)
  ld_aoffimmi(-1,2,0) r6.z, r8.xyzw, t4.xyzw
  and r8.x, r0.y, l(3)
  mov x0[r8.x + 0].xw, cb0[2].zzyx
  umin r1.yzw, r2.xwwz, r0.xyzw
  firstbit_lo r1.xy, r3.xyzw
  bfi r0.xy, r0.xyzw, l(31, 31, 31, 31), r2.zzzz, cb0[3].xyzw
  utof r6.xyz, r1.zxzz
  and r8.y, r3.w, l(252)
  ld_raw r1.xw, r8.y, t0.zzzz
  ilt r8.w, cb0[7].y, l(1)
  breakc_nz r8.w
  xor r3.yw, r1.xyzw, r1.xyzw
  break
case l(5)
  itof r5.xyz, r4.xxyy
  add r4.xw, r6.xzyx, r7.wwww
  movc r6.w, r2.xyzw, r7.xyzw, r4.xxwx
  ushr r5.xz, r4.zzzx, r6.xyzw
  break
endswitch
mov o[r9.x + 8].xyzw, r1.xyzw
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, -3, 0, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, 0x7FFFFFFF, 14, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 0x12345678, 7, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
swapc r3.xyw, r1.xzw, r3.wxwy, r3.zyyz, r3.wwww
mad r20.xyzw, r4.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
sample_d_aoffimmi_indexable(2,0,0)(texture1d)(float,float,float,float) r6.yz, r20.xxxx, t2.xyzw, s0, r5.xxxx, r5.xxxx
movc r4.xzw, cb0[5].wwxx, -r5.wyyz, -r7.xyzw
mov r10.x, l(0)
and r10.y, cb0[0].y, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  or r5.xy, r5.zxxw, r5.wwyz
  ilt r1.zw, cb0[6].xyzw, -r1.xyzw
  and r8.y, r1.w, l(252)
  ld_raw_s r3.z, r9.w, r8.y, t0.zzyw
  check_access_mapped r3.z, r9.w
  ishl r8.xz, r0.xxww, l(1)
  ishr r3.xz, r8.xyzw, l(18)
  and r8.z, r1.y, l(31)
  ld_structured r3.yz, r8.z, l(4), t1.xyxw
  sampleinfo_uint r2.x, t10.x
  iadd r10.x, r10.x, l(1)
endloop
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 14, 14, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, 6, 3, 0x80000000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(7, 4, 0xFFFF, 7), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.y, r1.z, l(3)
iadd r1.xz, icb[r8.y + 0].xyzw, r0.xyzw
bfi r3.xzw, l(6, 6, 6, 6), cb0[2].xyzw, cb0[3].zxzy, r1.xyzw
round_pi r8.xyzw, |r6.wwyz|
ftoi r5.xyzw, r8.xyzw
ine r0.x, r3.xyxx, cb0[4].zxwy
iadd r5.xw, r4.xyzw, r4.wxxz
f16tof32 r6.xyz, r2.yyww
and r8.w, r0.y, l(31)
ld_structured_s r3.xyzw, r9.w, r8.w, l(4), t1.wwzx
check_access_mapped r2.z, r9.w
ineg r8.xw, r0.xxxx
iadd r2.xw, r3.xyzw, r8.xyzw
mad r5.y, -r7.wwww, |r5.yxww|, r5.yyzz
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_output o14.xyzw; dcl_indexrange o12.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-3, -1, 0x80000000, 0x80000000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(13, 13, -1, 5), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, -1, 13, 0x7FFFFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
lt r8.x, |r4.yyyy|, |r6.xyzw|
and r7.x, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
uge r3.xw, r1.xwww, r0.xyzw
and r8.z, r2.y, l(3)
iadd r1.xyzw, icb[r8.z + 0].yzwy, r2.zwxz
and r0.y, r1.wyxx, r2.xyzw
mul r4.xyzw, r7.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
ishr r2.xw, l(10, 10, -4, 13), r2.xyzw
sincos null, r5.xyw, l(100.0, 2.0, 7.25, 0.0)
and r8.x, r0.y, l(3)
samplepos r6.xy, t9.xyxx, r8.x
mov o[r9.x + 12].xyzw, r0.xyzw
ret
