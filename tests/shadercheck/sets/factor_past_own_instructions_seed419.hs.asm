hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_fractional_odd
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_structured t1, 32
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s1, mode_comparison
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2darray (float,float,float,float) t5
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 12, 12, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(2, 2, 6, 14), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
and r8.y, r0.y, l(3)
iadd r0.xyz, icb[r8.y + 0].xyzw, r3.xyzw
mov r4.xyw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
movc r5.xyzw, r3.xyzw, r5.wwww, -r5.xyzw
mad r20.xyzw, r4.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_l_aoffimmi(-5,-6,-3) r4.yz, r20.xyzx, t6.xyzw, s0, l(1.0)
and r8.z, r1.y, l(252)
ld_raw r3.zw, r8.z, t0.xxyy
mov r2.yz, r0.xyzw
udiv null, r0.xyzw, l(-4, 1, -4, 6), l(3)
and r8.x, r2.x, l(3)
mov r3.xyzw, cb0[r8.x + 2].zzxz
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
imad r0.xyzw, r9.xxxx, l(-1, 6, -4, 2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(32, 17, 2, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(9, 17, 1000, 0xFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 17, 18, 10), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.w, r1.w, l(31)
ld_structured r3.yw, r8.w, l(16), t1.wwxw
movc r5.xzw, r1.xwzz, r6.xyzw, cb1[2].yzzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(5)
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r3.xyzw, r8.z, t0.yzwx
  and r11.x, r2.x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    ushr r7.xzw, r4.zzwx, r6.xyzw
    nop
    and r8.w, cb0[7].y, l(5)
    if_z r8.w
      ishl r3.y, r1.wzxx, r2.xyzw
      and r8.w, cb0[7].w, l(7)
      if_nz r8.w
        ishl r0.yz, r1.wzxx, r2.xyzw
      endif
      uge r0.zw, cb0[6].xyzw, r2.xyzw
      mov r4.xyw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
      dp4 r4.w, -r6.xyzw, -r6.xyzw
      mad r20.xyzw, r5.wwww, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
      sample_l r7.x, r20.xyzx, t7.xyzw, s0, l(1.0)
      ushr r3.xz, r2.zwxx, l(32)
      or r1.w, r3.xyzw, r3.yxxw
      iadd r2.xyzw, r0.xyzw, r0.yzxy
      or r2.yz, r3.xyzw, r3.yxxw
      mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
      gather4_c_s r4.xyzw, null, r20.xyzw, t8.xyzw, s1.x, r5.w
      mul r4.w, r4.yyyy, l(1.0, 1.0, 1.0, 1.0)
      mad r20.xyzw, r6.zywz, l(0.1), l(0.015625)
      sample_l r6.xz, r20.xxxx, t2.xyzw, s0, l(0.0)
    endif
    mad r20.xyzw, r7.yyyy, l(0.1), l(0.3, 0.2, 0.6, 0.7)
    sample_d_cl_s r5.x, null, r20.xyxx, t3.xyzw, s0, r6.xxxx, r6.xxxx, l(1.0)
    imin r0.xyzw, r0.xyzw, r3.xyzw
  endloop
  uge r8.w, r1.w, l(2)
  breakc_nz r8.w
  round_ne r8.xyzw, r5.xxyx
  ftou r6.xyw, r8.xyzw
  and r8.x, r1.w, l(31)
  ld_structured r2.xyzw, r8.x, l(0), t1.yyxw
  or r2.w, r0.xyzw, r1.xwyy
  uge r8.w, cb0[7].z, l(1)
  if_z r8.w
    or r3.xzw, r1.xwyy, r0.xyzw
  endif
  movc r7.w, r3.xyxy, r6.zwxx, r6.xxxx
  mad r20.xyzw, r4.zxwx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
  sample_c_lz r7.yz, r20.xyxx, t4.xxxx, s1, r4.w
  ishr r8.xyzw, r2.xzzx, l(0, 2, 20, 28)
  itof r4.y, r8.xwxy
  and r8.w, r1.x, l(1)
  mov r0.zw, x0[r8.w + 0].zwyw
  iadd r10.x, r10.x, l(1)
endloop
mov o[r9.x + 8].xyzw, r0.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(-2, 14, 0, 2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 0x12345678, 4, -4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 7, 13, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.x, r2.x, l(3)
mov x0[r8.x + 0].xyw, l(15, -3, 2, 8)
xor r3.x, r3.zzxx, cb0[5].xzxz
min r7.xyw, r5.xxxx, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
mul r8.y, l(0.25, 0.25, 0.25, 0.25), r6.xyyy
add r6.y, r8.xyzw, r4.xyzw
uge r8.w, r0.y, l(6)
if_nz r8.w
  iadd r3.xyw, r0.xyzw, cb0[0].xyzw
else
  iadd r3.xyw, r1.xyzw, r3.ywzx
endif
msad r6.xyw, r2.xyzw, r2.wzzx, r0.xxxx
imul null, r0.xyz, r3.xyzw, r2.zxxy
xor r1.xyzw, l(19, 15, 15, 0xFFFF), l(0x80000000, 31, 10, 12)
imul null, r1.xz, r3.xyzw, r2.zxxy
firstbit_lo r3.z, r0.xzyx
and r8.x, r3.z, l(31)
ld_structured r1.xw, r8.x, l(16), t1.ywyw
bfi r4.xzw, r7.xyzw, cb1[4].yxyy, r4.xyzw, r7.xyzw
resinfo_uint r2.xyw, r3.y, t3.xyzw
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(11, 13, 2, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(13, 0x12345678, 4, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(3, -4, 14, 31), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r3.xw, r2.xyzw, r3.xyxx
iadd r7.yz, r5.wwxx, r6.xyzw
and r8.y, r1.x, l(1)
mov r0.yz, x0[r8.y + 0].zzww
mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
gather4_c r5.xyzw, r20.xyzx, t5.xyzw, s1.x, r5.z
max r5.xyw, r6.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
udiv null, r3.xyzw, r0.zywy, l(7)
lt r8.yw, -r6.xyzw, -|r6.wwww|
movc r6.yw, r8.xyzw, r5.xxxy, r7.wzxx
movc r2.yz, r0.wxxw, r3.yywy, cb0[5].yzzy
mul r5.xyzw, r4.xyzw, l(1.0, 1.0, 1.0, 1.0)
and r8.w, r2.z, l(5)
if_nz r8.w
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
endif
f16tof32 r7.xyz, r3.wzzw
mad r20.xyzw, r4.yyyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_d r4.xzw, r20.xyzx, t6.xyzw, s0, r6.xyzx, r6.xyzx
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
imad r0.xyzw, r9.xxxx, l(32, 2, 4, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, 3, -4, 10), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 12, 16, 31), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 7, -4, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
and r8.x, r2.w, l(7)
switch r8.x
case l(0)
case l(1)
  and r8.y, r1.y, l(3)
  iadd r0.xyzw, icb[r8.y + 0].wxxw, cb0[4].xyzw
  add_sat r7.w, |r4.xyzw|, |r6.wzyz|
  and r8.z, r1.z, l(3)
  iadd r3.xyw, icb[r8.z + 0].zxzz, r1.xyzw
  umin r2.z, r1.yyyy, r1.wyyy
  and r8.z, r1.y, l(3)
  mov r0.z, cb0[r8.z + 0].xyzw
  uge r8.w, r0.x, l(3)
  breakc_z r8.w
  imul null, r0.xy, r1.wxwz, l(8)
  mad r20.xyzw, r7.wwww, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  gather4_s r4.xw, null, r20.xyzx, t7.xyzw, s0.y
  ineg r8.x, l(11, 31, 5, 16)
  iadd r3.x, r3.xyzw, r8.xyzw
  break
case l(2)
  mad r4.xyzw, r5.yywx, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
  and r0.x, r2.wyyy, l(-1, -1, -1, -1)
  or r1.x, r2.xyzw, r3.xyzw
  or r7.xy, r4.xyzw, r6.zzzz
  iadd r0.xz, r3.wxzx, r1.yywy
  mov_sat r8.xyzw, r5.xyzw
  mov_sat r7.yw, r8.xyzw
  mov r5.xyzw, r5.xyzw
  and r8.y, r3.x, l(31)
  ld_structured_s r1.yw, r9.w, r8.y, l(4), t1.wwxx
  check_access_mapped r1.y, r9.w
  break
case l(5)
case l(6)
  mov r8.xyz, -r6.xyzw
  add r6.xyz, r8.xyzw, r6.xyzw
  resinfo_rcpFloat r7.w, r1.w, t3.xyyz
  mov r7.xyzw, cb1[5].xyzw
  and r8.w, r1.w, l(3)
  breakc_z r8.w
  add r7.zw, r6.xzyy, r6.xyzw
  ilt r8.w, r2.w, l(6)
  if_z r8.w
  mov o[r9.x + 12].xyzw, r7.xyzw
  ret
  endif
  and r8.z, r1.w, l(3)
  mov r3.x, cb0[r8.z + 4].yyyy
  and r8.y, r3.z, l(3)
  iadd r3.xyzw, icb[r8.y + 0].wxyz, r1.wwww
  break
endswitch
mov o[r9.x + 12].xyzw, r7.xyzw
ret
