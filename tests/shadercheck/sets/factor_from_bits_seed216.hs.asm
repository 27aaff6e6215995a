hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t8
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(-1, 32, 2, 0x80000000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, 17, 13, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(12, 12, 12, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
uge r8.w, r3.w, l(1)
if_nz r8.w
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
ret
endif
bfi r1.w, r0.xxxx, l(-3, -3, -3, -3), cb0[3].wxwx, cb0[2].xyzw
ilt r3.xy, r1.xyzw, r2.xyzw
and r8.w, r2.w, l(31)
ld_structured r2.w, r8.w, l(0), t1.xyzz
uge r0.x, r2.xyzw, r3.xyzw
imul null, r3.yzw, r0.wzyy, l(8)
dp4 r7.xyzw, r4.wzzz, r6.xyzw
ilt r8.w, r3.z, l(6)
if_nz r8.w
  imax r1.xw, -r2.zwwz, l(0xFFFF, -2, 1000, -4)
  f16tof32 r5.zw, r1.zzwy
  imul null, r0.xw, l(6, 31, 5, 31), l(9, 17, 4, 0)
  ilt r8.w, r2.z, l(6)
  if_z r8.w
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  mov o2.xyzw, r6.xyzw
  mov o3.xyzw, r7.xyzw
  mov o4.xyzw, r0.xyzw
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  ret
  endif
endif
ushr r4.y, l(2.0, 2.0, 2.0, 2.0), r4.xyzw
and r8.w, r3.x, l(5)
if_nz r8.w
  eq r6.x, r4.xwwx, r4.xyzw
else
  eq r7.xw, r4.xyzw, r4.xwwx
endif
uge r8.w, cb0[7].x, l(3)
if_nz r8.w
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
ret
endif
and r8.z, r3.y, l(3)
mov x0[r8.z + 0].z, r0.zxyz
and r8.z, r2.w, l(3)
iadd r1.xyw, icb[r8.z + 0].xyzw, r3.yyyy
dp2_sat r7.x, r6.zwwx, |r5.zwyy|
and r8.z, r0.y, l(3)
iadd r0.yw, icb[r8.z + 0].zzzz, r2.xyzw
and r8.y, r1.w, l(3)
iadd r3.x, icb[r8.y + 0].xwxw, r3.xyzw
and r8.z, r2.z, l(3)
mov x0[r8.z + 0].xyw, r0.yyww
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  mov r3.xzw, cb0[r10.x + 1].xyzw
  uge r8.w, r0.w, l(4)
  if_nz r8.w
    swapc r1.xyzw, r3.y, r2.xyzw, l(-1, -1, -1, -1), r3.wyxy
    uaddc r1.xz, r2.xyzw, r2.wwzz, r3.wywy
    and r8.y, r0.w, l(3)
    iadd r3.xzw, icb[r8.y + 0].yzwx, l(5, 10, 0xFFFF, 15)
    and r8.w, r0.y, l(3)
    breakc_z r8.w
    mad r4.zw, cb1[4].yyyy, |r6.wyww|, -r4.xyzw
    mov r6.xzw, r5.wyxw
    break
  endif
  mov r4.xz, l(0x80000000, 0.0, 0x7F800000, 1.0)
  sincos_sat null, r4.xy, cb1[6].yyyy
  and r8.x, r0.y, l(3)
  mov x0[r8.x + 0].yw, l(0, 0, 0, 0)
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
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_indexrange o8.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, 15, 14, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
uge r8.w, r3.x, l(2)
if_z r8.w
  add r7.xyzw, cb1[2].xyzw, l(-1.0, 0.0, -4.0, 0.25)
else
  add r7.xyzw, cb1[5].xzwy, r5.xyzw
endif
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  movc r5.xy, r6.xyzw, cb1[2].wyxw, r4.xyzw
  dp2_sat r4.yzw, l(0x00800000, 0x00800000, 0x00800000, 0x00800000), r7.wwxx
  mov r2.xyw, r0.xyzw
  itof r7.y, cb0[0].xyzw
  and r8.y, r1.z, l(31)
  ld_structured r1.xyzw, r8.y, l(0), t1.xyzw
  ieq r4.xyw, r6.zzxx, r5.yzyy
  and r7.xyw, r4.yyzz, r4.zyzy
  umax r8.xyw, r0.xyyz, l(1)
  umin r0.xyw, r8.xyzw, l(106)
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  ilt r0.xyzw, r2.xwwx, -r2.xxyy
  umin r3.xw, r1.ywzx, r3.yyyy
  round_pi r8.xyzw, r6.xxxx
  ftou r4.xw, r8.xyzw
  ieq r3.zw, -r0.zyxx, r0.xyzw
  ilt r1.xyzw, r3.wywy, l(12, 13, 15, 13)
  and r8.z, r2.y, l(31)
  ld_structured r3.xyw, r8.z, l(16), t1.xyzw
endloop
mov o[r9.x + 8].xyzw, r4.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(12, 0, 3, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 0, 0, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(3, 3, 3, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
sincos r7.xyz, r4.xyzw, r4.xyzw
rcp r5.w, -r7.xwyz
and r8.y, r0.y, l(31)
ld_structured r3.xyzw, r8.y, l(4), t1.ywzx
and r8.y, r0.w, l(3)
mov x0[r8.y + 0].yw, r2.xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  add_sat r6.xy, r4.xyzw, r5.xyzw
  mad r4.xw, |r6.xyzw|, -|r7.xyzw|, cb1[6].xyzw
  and r8.x, r1.w, l(252)
  ld_raw_s r3.xyz, r9.w, r8.x, t0.wwzy
  check_access_mapped r1.z, r9.w
  mul_sat r7.xyzw, r7.yxwz, r6.zxyz
  uge r7.yzw, r5.xxxx, l(0.0, 7.25, 7.25, 0.5)
  mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  gather4_c r5.x, r20.xyzx, t7.xyzw, s1.x, r6.z
  mad r20.xyzw, r5.xyyx, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  gather4 r5.zw, r20.xyzw, t8.xyzw, s0.x
  movc r4.yw, r0.yzxx, -|r5.xyzw|, r5.wwxx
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
imad r0.xyzw, r9.xxxx, l(7, 2, 0, 31), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 6, 2, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 14, 13, 10), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
ilt r8.w, r1.w, l(4)
if_nz r8.w
  mov r8.xy, l(5, 32, 0, 0)
  imul null, r8.y, r8.y, r8.x
  imul null, r8.y, r8.y, r8.x
  ishl r8.y, r8.y, l(0)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r7.xy, r6.xwyx, r8.zwzw, r4.yxww
  mov r0.xz, r3.zxwz
  uge r4.xyzw, l(0.25, 0.25, 0.3, -4.0), r7.xyzw
  min r6.yz, -|r4.xyzw|, r5.wyyx
endif
and r8.z, r0.w, l(31)
ld_structured r3.yzw, r8.z, l(0), t1.xyzw
div_sat r4.xyzw, cb1[2].zyzy, -r7.xyzw
ult r5.y, r4.yyzz, l(0.3, 0.3, 0.3, 0.3)
mul r4.xyzw, r5.xyzy, l(-8.0)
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
imad r0.xyzw, r9.xxxx, l(-1, 1000, -4, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 32, 18, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, 1000, 6, 0x7FFFFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 1, 2, -3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
sqrt r6.yw, -|r6.xyzw|
uge r8.w, r0.w, l(7)
if_z r8.w
  dp2 r5.x, l(100.0, 100.0, 100.0, 100.0), l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  round_ne r8.y, r5.xyzw
  ftou r4.y, r8.xyzw
  movc r7.xzw, r2.wywz, -r4.wwxx, l(0.25, 7.25, 0.0, 0.25)
endif
round_ni r6.xw, |cb1[5].xyzw|
mov o[r9.x + 12].xyzw, r2.xyzw
ret
