hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_structured t1, 32
dcl_sampler s0, mode_default
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s1, mode_comparison
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(-3, 3, -1, 31), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(4, 4, 4, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 0x7FFFFFFF, -1, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
ilt r8.w, r2.x, l(4)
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
mad r4.xyw, r7.xyzw, r4.wyxz, r7.zzzz
eq r4.z, r6.zzzz, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
mul r7.y, r7.wzxy, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
uge r8.w, r2.z, l(6)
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
and r8.w, r2.z, l(4)
if_nz r8.w
  imul null, r8.w, cb0[3].zwyz, r0.yzxw
  iadd r3.w, r8.xyzw, r3.wwyz
  mov r8.xyzw, -r7.zyxz
  mov r4.xw, -r8.xyzw
  log_sat r6.xw, |r6.xyzw|
  and r8.y, r3.y, l(252)
  ld_raw r3.x, r8.y, t0.xyzw
  max r6.zw, r4.xyzw, r4.wyyz
  xor r6.yz, r6.xyzw, r5.xyzw
  max r7.xy, r4.wyyz, r4.wyyz
  uge r8.w, r0.x, l(1)
  if_z r8.w
    mov r0.xy, r1.xyzw
  else
    mov r0.xy, r1.wxwz
  endif
  ishl r8.xyzw, r0.xyzw, l(28)
  ishr r2.xyzw, r8.xyzw, l(0)
  and r8.xyzw, r1.xyzw, l(15, 7, 1, 0)
  ld_aoffimmi(-4,-3,0) r4.xyzw, r8.xyzw, t4.xyzw
endif
mov r5.xzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
movc r4.xyw, r0.yxyx, -|r6.wxyy|, r4.xyzw
ushr r8.xy, r2.xyzw, l(21)
and r2.xy, r8.xyzw, l(15)
ineg r2.yw, r0.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  resinfo_uint r1.y, l(1), t2.xxww
  and r8.w, r3.x, l(7)
  if_nz r8.w
    ishr r5.xw, r6.zwwz, r7.zzzz
    mov r8.xy, l(7, 98, 0, 0)
    ishl r8.y, r8.y, l(3)
    iadd r2.xz, r3.ywyw, r8.xyxy
    ge r8.xyzw, -r7.xyzw, |r6.yxwy|
    and r4.w, r8.xyzw, r4.wyyx
    and r8.z, r1.w, l(3)
    mov x0[r8.z + 0].xzw, l(7, 1, 10, 15)
    ult r0.xy, r3.xwww, r2.wzzz
    mov r8.xy, l(3, 32, 0, 0)
    iadd r8.x, r8.x, l(0)
    iadd r8.x, r8.x, l(4)
    ishl r8.y, r8.y, l(1)
    ult r8.z, r8.x, r8.y
    movc r2.w, r8.zzzz, r1.xyzw, r2.wzwy
    break
  endif
  ishr r5.x, r7.xyzw, r7.wxwz
  ishl r6.xw, r4.wyww, r6.xyzw
  sincos r4.zw, r5.xw, r7.yzyw
  round_ne r8.xyzw, r4.yyyy
  ftoi r6.xz, r8.xyzw
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  and r8.w, r3.x, l(6)
  if_nz r8.w
    ishr r8.xyzw, r3.xyzw, l(0, 2, 20, 28)
    itof r7.xyz, r8.xyzw
    iadd r2.w, r1.wwww, l(0, 0, 0, 0)
    div r7.xz, r7.wxww, l(4.0)
    ishl r8.y, r0.ywwx, l(31)
    ushr r2.y, r8.xyzw, l(19)
    and r8.x, r2.w, l(3)
    iadd r0.yzw, icb[r8.x + 0].wzyx, r3.xyzw
    and r8.z, r3.x, l(1)
    mov r1.w, x0[r8.z + 2].xxxx
    round_ne r5.y, l(0.0, 0.0, 0.0, 0.0)
    and r8.z, r1.z, l(252)
    ld_raw_s r0.xyzw, r9.w, r8.z, t0.wxzx
    check_access_mapped r0.z, r9.w
    ilt r8.w, r1.w, l(1)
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
    break
  endif
  and r8.x, r2.w, l(3)
  mov r1.yw, cb0[r8.x + 1].xyzw
  and r8.x, r2.w, l(1)
  mov r1.xy, x0[r8.x + 0].zyzz
  and r8.w, r3.z, l(3)
  breakc_nz r8.w
  resinfo_uint r2.xyzw, l(0), t6.xyzw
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
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(19, 7, -2, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 14, 14, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(7, 6, 0x7FFFFFFF, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(32, 8, 17, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
msad r4.yz, r2.xyzw, r0.xywy, r3.xyzw
and r8.w, r1.w, l(1)
mov r3.zw, x0[r8.w + 1].xyzw
min r7.xyzw, r5.yzzy, r5.yzzy
uge r8.w, r2.w, l(5)
if_nz r8.w
  min r4.xyz, r6.xyzw, r5.yzzy
endif
and r8.z, r2.z, l(252)
ld_raw r1.w, r8.z, t0.xzyz
ishr r8.xyzw, r0.xyzw, l(0, 2, 20, 28)
itof r4.xw, r8.ywxy
ishl r8.xyzw, r2.xyzw, l(26)
ushr r3.xyzw, r8.xyzw, l(21)
and r8.w, r2.y, l(31)
ld_structured r3.xw, r8.w, l(4), t1.yzyz
add r4.y, -r6.xyzw, r5.wwxz
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 1; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_indexrange o8.xyzw 1
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 0x12345678, 5, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
ishl r6.xz, cb1[7].xyzw, r5.xyzw
ishr r8.xyzw, r0.yxyx, l(0, 2, 20, 28)
itof r7.yzw, r8.xyzw
mad r20.xyzw, r4.xyzw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_d_indexable(texture3d)(float,float,float,float) r7.y, r20.xyzx, t6.xyzw, s0, r7.xyzx, r7.xyzx
mov o[r9.x + 8].xyzw, r0.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(17, 11, -1, 0x12345678), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 0x80000000, 0x80000000, 0x80000000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, 10, 3, 13), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(3, 3, 3, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
imax r3.xy, r0.xyzw, r0.zzxw
mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
and r8.xy, r0.zzzz, l(7, 7, 0, 0)
iadd r8.xy, r8.xyxx, l(-4, -4, 0, 0)
gather4_po_s r5.xzw, null, r20.xyxx, r8.xyxx, t4.xyzw, s0.y
lt r8.y, |r4.xyzw|, r6.xxxx
movc r5.y, r8.xyzw, r6.zzzw, -r6.xzwz
mul r6.yz, r5.xyzw, l(0.0, 0.0, 0.0, 0.0)
ishr r8.xyzw, r2.xxxx, l(0, 2, 20, 28)
itof r6.yz, r8.zyxw
mov r6.xz, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
mad_sat r6.y, r4.xyzw, cb1[1].xxxx, r5.zwzz
not r8.xz, r3.xyzw
or r0.xz, r8.xyzw, l(6, -4, -2, 8)
and r8.x, r0.w, l(252)
ld_raw r3.xyz, r8.x, t0.xxwz
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 1; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_indexrange o12.xyzw 1
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(0, 15, 2, 0xFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1, 8, 18, 1000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 15, 0x80000000, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x12345678, 13, 15, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
uge r7.xzw, r4.xyzw, r6.xyzw
and r8.x, r1.w, l(7)
switch r8.x
case l(1)
case l(2)
  resinfo_uint r0.yw, r0.y, t8.xwyw
  add r5.xy, r4.xyzw, l(0.0, 0.0, 0.0, 0.0)
  itof r4.xzw, cb0[4].zzzy
  break
case l(4)
  and r8.x, r0.x, l(3)
  mov x0[r8.x + 0].xz, r0.zywz
  and r8.w, r2.y, l(3)
  mov x0[r8.w + 0].xyzw, r0.yyyy
  lt r7.xz, l(1.0, 1.0, 1.0, 1.0), l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
  bfrev r4.xy, r5.xyzw
  ineg r8.xyzw, r2.xyzw
  iadd r0.xyzw, r2.yyyy, r8.xyzw
  and r8.xyzw, r0.xyzw, l(15, 1, 0, 0)
  ld_aoffimmi(3,0,0) r7.xzw, r8.xyzw, t2.yzyy
  break
case l(5)
  and r1.yw, r0.xyzw, l(-1, -1, -1, -1)
  uge r8.w, cb0[7].z, l(1)
  if_nz r8.w
    lt r6.xz, r4.xyzw, r4.xyzw
  else
    lt r7.z, r4.xyzw, r4.xyzw
  endif
  umax r0.xw, cb0[4].xyzw, cb0[7].xyzw
  nop
  mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
  gather4_c_s r4.z, null, r20.xyzw, t8.xyzw, s1.x, r5.y
  f32tof16 r4.y, r5.yyxx
  break
default
  nop
  rsq_sat r5.yz, r5.xyzw
  and r3.xyzw, cb0[0].zwwz, r3.xyzw
  mov r4.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  add r5.zw, r4.xyzw, r7.xxxx
  and r8.x, r2.x, l(31)
  ld_structured r1.yw, r8.x, l(16), t1.xyzw
  mov r8.xy, l(1, 93, 0, 0)
  iadd r8.x, r8.x, l(1)
  ishl r8.y, r8.y, l(0)
  iadd r0.xyzw, r2.zxxw, r8.xyxy
  swapc r2.yzw, r0.y, r1.yxyz, r3.zzzz, r2.zyyw
  or r1.xy, r0.xywx, r3.yxzy
  xor r0.xz, r2.xwzx, r1.xywy
  or r2.xyzw, r3.yxzy, r3.yxzy
  break
endswitch
mov o[r9.x + 12].xyzw, r7.xyzw
ret
