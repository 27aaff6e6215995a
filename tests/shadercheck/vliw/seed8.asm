hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s1, mode_comparison
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, 3, 1, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, 16, 0x7FFFFFFF, 3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(7, 32, 1, 13), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
and r10.x, r1.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  firstbit_lo r2.xyzw, cb0[5].xyzw
  and r8.w, r3.z, l(3)
  if_nz r8.w
    min r6.xw, r5.yyyy, r4.wwzw
  else
    min r7.yz, r5.yyyy, r4.wwzw
  endif
  ishr r8.xyzw, r0.xyzw, l(0, 2, 20, 28)
  itof r4.xyzw, r8.xyzw
  imad r6.yw, r6.wzzy, r5.xyzw, r6.zyzz
  iadd r0.xyz, r1.xyzw, r3.yxxz
endloop
f32tof16 r4.yz, -|r6.wwww|
ineg r8.xyw, r1.wzxx
iadd r3.xyw, r3.xyzw, r8.xyzw
max r7.yw, r6.yyzz, r5.wwww
and r8.w, r1.z, l(5)
if_nz r8.w
  max r4.xy, r5.wwww, r5.wwww
endif
ilt r8.w, cb0[7].x, l(3)
if_z r8.w
  mov r4.w, l(0x7F800000, 0.0, 100.0, 0.25)
else
  mov r4.w, r6.zzxw
endif
and r8.z, r0.x, l(252)
ld_raw_s r2.xyzw, r9.w, r8.z, t0.xyyz
check_access_mapped r3.w, r9.w
mad r20.xyzw, r5.xwxz, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
gather4 r4.xzw, r20.xyzw, t8.xyzw, s0.y
ishr r0.xyzw, r2.xyzw, r0.xyzw
dp2 r7.yzw, -r4.xyzw, l(2.0, -4.0, 2.0, 0.0)
ge r8.xw, l(-4.0, -4.0, -4.0, -4.0), l(0.3, 0.5, 0x7F7FFFFF, -4.0)
and r7.xw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
and r8.y, r0.y, l(252)
ld_raw_s r3.yzw, r9.w, r8.y, t0.wwzx
check_access_mapped r3.w, r9.w
ilt r8.w, r0.z, l(7)
if_z r8.w
  mov r8.xy, l(1, 79, 0, 0)
  iadd r8.x, r8.x, l(3)
  xor r8.x, r8.x, l(4)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r6.xyz, -r5.yyyw, r8.zwzw, -r5.yyyy
  imax r6.z, r6.xyzw, r5.xxxx
  movc r5.xyzw, r5.yxzx, l(2.0, 2.0, 2.0, 2.0), r5.wyyx
  bfi r3.z, r2.zxyz, r2.xwxz, r3.yyxy, l(-4, 13, 31, 14)
  ishl r2.xy, l(3, 3, 31, 0x12345678), r1.xzww
  and r8.x, r3.x, l(7)
  switch r8.x
  case l(1)
    max r6.yz, r6.xyzw, r4.xyzw
    and r8.z, r2.w, l(3)
    mov x0[r8.z + 0].y, r0.yxww
    and r8.y, r2.z, l(252)
    ld_raw r2.x, r8.y, t0.wyyz
    break
  case l(5)
    mov r5.y, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    sincos null, r4.xw, |r5.wwww|
    and r8.z, r2.x, l(1)
    mov r1.xz, x0[r8.z + 2].xzyz
    imad r2.z, r1.xyzw, r0.wwyy, r1.zwwz
    usubb r2.zw, null, r1.xyzw, r0.wzyy
    and r8.x, r2.x, l(31)
    ld_structured r1.xyzw, r8.x, l(4), t1.xyzw
    ftoi r7.xyzw, r4.xxxx
    or r3.xyw, r0.xyzw, r3.xyzw
    movc r7.x, cb0[1].yyyy, cb1[4].xyzw, r7.xwzy
    break
  endswitch
endif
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
dcl_hs_fork_phase_instance_count 4; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_output o11.xyzw; dcl_indexrange o8.xyzw 4
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(-2, 0x80000000, 17, 4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 4, 0x12345678, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(10, 10, 10, 10), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x7FFFFFFF, -2, 7, 0xFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.y, r3.w, l(3)
mov r2.yz, cb0[r8.y + 1].xyzw
movc r1.y, r2.wxwz, r3.zxww, cb0[2].xyzw
mov o[r9.x + 8].xyzw, r1.xyzw
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(5, 17, -1, 9), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-3, 12, 19, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 14, 6, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(14, 12, -3, 0xFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.y, r1.y, l(3)
mov x0[r8.y + 0].yzw, r1.zzxz
and r8.x, r3.z, l(3)
samplepos r5.xyzw, t9.xyxx, r8.x
uge r2.yw, r3.ywxw, l(0x12345678, 0x12345678, 0x12345678, 0x12345678)
movc r5.xyzw, r1.xyzw, r4.xyzw, r4.xyzw
bfi r7.y, r4.wzxz, cb1[5].xyxw, r4.wxyz, l(2.0, 1.0, 100.0, 2.0)
mov_sat r6.yzw, r4.wwww
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(5, 0, 18, 0x80000000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x80000000, 0x7FFFFFFF, -1, 0x12345678), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, -1, 5, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
mad r20.xyzw, r6.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_c_lz_s r6.w, null, r20.xxxx, t2.xxxx, s1, r5.x
and r8.z, r1.z, l(31)
ld_structured_s r1.xzw, r9.w, r8.z, l(4), t1.xyzw
check_access_mapped r1.w, r9.w
or r1.x, r1.zyyy, r1.xyzw
umax r1.yz, r3.xzyz, r3.xzyz
xor r0.yz, r2.xyzw, r1.xyyw
umax r2.xz, r0.xyzw, r3.xzyz
and r8.y, r3.z, l(3)
iadd r3.xyw, icb[r8.y + 0].wzzx, r0.xzzy
mul r5.y, |r7.xyzw|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
ine r7.xyz, r6.ywyw, r7.zxyy
ushr r2.x, r0.xyzw, l(0)
imad r1.z, r3.xwzw, r3.zzzz, r1.zwxy
ilt r0.w, r3.yxxx, r1.wzxy
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 1; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_indexrange o12.xyzw 1
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(31, 4, 6, -3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(13, -1, -1, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
ine r2.xy, r0.xyzw, r3.wwxy
ishr r8.xyzw, r2.xzyx, l(0, 2, 20, 28)
itof r7.yz, r8.wzwz
imul null, r2.xyzw, r1.yyyz, l(8)
and r8.w, r3.z, l(252)
ld_raw_s r2.xyzw, r9.w, r8.w, t0.wxyy
check_access_mapped r1.z, r9.w
mov o[r9.x + 12].xyzw, r5.xyzw
ret
