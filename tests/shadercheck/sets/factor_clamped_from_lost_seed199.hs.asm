hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s1, mode_comparison
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture3d (float,float,float,float) t6
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, 31, -2, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
swapc r0.xy, r2.xyw, r0.wwxx, l(2, 2, 1000, 1), r3.xyzw
resinfo r7.zw, r2.w, t7.zwxw
uge r8.w, r3.z, l(6)
if_nz r8.w
  mov r6.zw, r6.zyzz
else
  add r6.zw, r7.xyzw, r7.xyzw
endif
mov r8.xy, r0.yyyy
or r2.xy, r8.xyzw, r2.wxyw
and r8.w, r2.x, l(3)
iadd r1.xyzw, icb[r8.w + 0].xyzw, cb0[6].xyzw
ishl r8.x, r3.wywx, l(25)
ushr r3.x, r8.xyzw, l(4)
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
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(-1, -1, 1, 2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 6, 14, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(31, 5, 0xFFFF, 14), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 13, 13, 13), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
ilt r8.w, r2.w, l(6)
if_z r8.w
  mov r4.xyw, r6.zwxx
else
  mov r4.xyw, r4.xyzw
endif
and r8.w, r0.w, l(3)
mov r3.xyzw, cb0[r8.w + 0].xwzz
and r8.y, r0.z, l(252)
ld_raw r0.y, r8.y, t0.xyzw
mov r8.xyzw, |r6.xxwy|
max r4.xyzw, r8.xyzw, r4.yyyx
and r8.y, r1.y, l(3)
mov x0[r8.y + 0].zw, cb0[4].xyzw
add_sat r7.yzw, r7.xyzw, r6.xyzw
mad r20.xyzw, r5.wzxx, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_d r7.xw, r20.xyzw, t8.xyzw, s0, r7.xyzx, r7.xyzx
bfrev r3.xyzw, r0.xzwz
imax r3.yz, r3.xyzw, l(-1, -1, -1, -1)
iadd r2.yw, r2.wwyw, l(0, 0, 0, 0)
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
imad r0.xyzw, r9.xxxx, l(1000, 2, 12, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(10, 15, 18, 2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 4, 6, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 32, 32, 0xFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.x, r2.z, l(31)
ld_structured r0.xyzw, r8.x, l(0), t1.wxzx
mul r8.w, r7.xyzw, r6.zxww
add r5.w, r8.xyzw, cb1[1].yywy
and r8.z, r3.y, l(3)
mov r3.xw, cb0[r8.z + 4].zzzx
round_z r8.xyzw, -r6.xyzw
ftoi r6.xyzw, r8.xyzw
mov r8.xy, l(8, 54, 0, 0)
imul null, r8.y, r8.y, r8.x
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r7.xy, -r5.xyzw, r8.zwzw, |r6.xzyy|
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  ge r8.xyzw, cb1[6].xxxx, r4.xzxx
  and r5.yz, r8.xyzw, r7.wwzy
  movc r5.xz, cb0[3].xyzw, |r4.wzyw|, r6.zwxz
  ishr r8.xzw, l(-2, 8, 6, 6), l(6)
  and r2.xzw, r8.xyzw, l(15)
  and r8.y, r2.z, l(252)
  ld_raw r2.xyw, r8.y, t0.wzwz
  movc r4.xyzw, r5.xyzw, r5.xyzw, r5.zwyy
  mad r20.xyzw, r7.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  sample_c_lz r7.xw, r20.xxxx, t2.xxxx, s1, r6.z
  and r8.xyzw, cb0[5].wwww, l(15, 7, 1, 1)
  ld r7.z, r8.xyzw, t5.yyyy
  round_ni r8.xyzw, r7.wxxz
  ftoi r6.yzw, r8.xyzw
  add r6.xyw, r4.xyzw, r6.xyzw
  uge r10.z, r10.x, l(2)
  breakc_nz r10.z
  usubb r6.y, null, r6.xyzw, cb1[0].yyzz
  uge r8.w, r2.y, l(5)
  if_nz r8.w
    max r7.xyzw, -r4.yxzz, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    ine r2.xy, -r2.xxxx, r3.zxzx
    and r8.z, r1.x, l(3)
    mov x0[r8.z + 0].xy, r1.zzwy
    ftou r6.xzw, cb1[0].xzww
    min r8.xyzw, |r5.xyzw|, l(100.0)
    max r5.xyzw, r8.xyzw, l(-100.0)
    break
  endif
  iadd r0.xyz, r2.xwwx, r1.wxxx
endloop
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_indexrange o8.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 9, 7, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 18, 6, -4), cb0[3].xyzw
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
loop
  iadd r10.x, r10.x, l(1)
  and r8.w, r2.z, l(4)
  if_nz r8.w
  mov o[r9.x + 8].xyzw, r6.xyzw
  ret
  endif
  ilt r8.w, r0.x, l(2)
  if_nz r8.w
    mov r8.xyz, |r7.wwyy|
    add r7.xyz, r8.xyzw, |r5.zzzz|
    mad r20.xyzw, r5.ywxw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
    sample_c_lz r6.xyzw, r20.xyxx, t3.xxxx, s1, r5.w
    umax r1.w, r1.xyyz, r0.xyzw
    break
  endif
  and r8.y, r0.z, l(1)
  mov r0.zw, x0[r8.y + 1].xyzw
  mad r7.xyzw, l(1.0, 1.0, 1.0, 1.0), r5.xxxw, l(100.0, 100.0, 100.0, 100.0)
  udiv r0.zw, null, r3.wwyz, l(-1, 0x80000000, 0xFFFF, 5)
  ge r8.x, r4.zzzz, r7.xyzw
  movc r6.x, r8.xyzw, r6.zwyz, r5.wwxw
  and r8.z, r1.z, l(3)
  mov r2.xy, cb0[r8.z + 2].zzzz
  add r7.xyz, r5.xyyy, r5.xxxx
  uge r8.w, r3.y, l(2)
  if_nz r8.w
    add r4.zw, r5.xyyy, r5.xxxx
  endif
  ubfe r1.zw, l(10, 10, 10, 10), r0.xyzw, r0.xyyx
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  imin r0.xyzw, r2.zxwy, r2.xyzw
  and r8.z, r0.z, l(1)
  mov r2.xy, x0[r8.z + 2].yywy
  f16tof32 r4.zw, r4.xyzw
  and r8.z, r2.x, l(3)
  iadd r2.xz, icb[r8.z + 0].xzwx, l(0xFFFF, 14, 13, 5)
  swapc r1.xz, r3.xz, l(-1, 1, 11, 8), r3.wyzx, r1.xyzw
  dp2 r7.xy, |r5.wxzx|, r6.xyzw
  movc r7.xyzw, r3.ywyx, r7.yywz, r5.xxzx
  ult r8.xyzw, r0.xyzw, r0.xwyz
  movc r3.xyzw, r8.xyzw, r0.xyzw, l(18, -1, 11, 14)
  sincos_sat r7.xzw, r4.xyzw, r7.xyzw
endloop
mov o[r9.x + 8].xyzw, r6.xyzw
ret
hs_join_phase
dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_output o14.xyzw; dcl_indexrange o12.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(-1, -1, -1, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(7, -1, 18, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(31, 31, 31, 31), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
ushr r0.x, r2.xyzw, r3.wzwz
and r8.w, r0.x, l(7)
if_z r8.w
  ushr r1.y, r2.xyzw, r3.wzwz
endif
utof r7.xyzw, r6.xyzw
mov r10.x, l(0)
and r10.y, cb0[2].y, l(2)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r2.xz, r8.z, t0.xyzw
  and r8.w, r2.x, l(252)
  ld_raw_s r0.xy, r9.w, r8.w, t0.zzxy
  check_access_mapped r2.z, r9.w
  mov r8.xy, l(2, 16, 0, 0)
  umin r8.x, r8.x, r8.y
  iadd r8.x, r8.x, l(2)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  ult r8.z, r8.x, r8.y
  movc r1.yz, r8.zzzz, r3.wxxy, r0.ywyw
  mad r20.xyzw, r6.wwww, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
  sample_c_lz_s r7.y, null, r20.xyxx, t4.xxxx, s1, r5.z
  mad r5.x, r4.xyzw, r5.xyzw, r7.xyzw
  f32tof16 r7.w, l(100.0, 2.0, 2.0, 7.25)
  and r8.xyzw, r0.wyzx, l(15, 7, 3, 1)
  ld_s r5.x, null, r8.xyzw, t6.xxyy
  and r8.z, r3.w, l(3)
  iadd r0.xzw, icb[r8.z + 0].xyzw, r1.xyzw
  iadd r10.x, r10.x, l(1)
endloop
mov o[r9.x + 12].xyzw, r0.xyzw
ret
