hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture1darray (float,float,float,float) t3
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(32, 7, 15, 10), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(13, 6, 0, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 0x12345678, 9, 13), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 19, 0x7FFFFFFF, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r0.yz, r1.yyyy, r1.yyyy
mad r5.xw, r5.zxzw, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
uge r8.w, cb0[7].z, l(6)
if_z r8.w
  mul r4.xw, |r6.zzxw|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  max r7.xyzw, -r4.zxyz, r5.xyzw
  itof r7.zw, l(7, 32, 0x7FFFFFFF, 12)
  add r6.xyzw, r7.xzwy, l(-0.0, -0.0, -0.0, -0.0)
  uge r8.w, r2.y, l(4)
  if_nz r8.w
    umax r2.w, r0.wwxw, r1.xyzw
  else
    umax r3.yw, r1.xyzw, r0.wwxw
  endif
  mov r11.x, l(0)
  and r11.y, cb0[6].z, l(6)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    or r2.yz, r2.ywzy, r2.wwww
    ilt r3.x, r2.xyzw, l(7, 0xFFFF, 0, -4)
    mad r20.xyzw, r5.wxww, l(0.1), l(0.3, 0.2, 0.6, 0.7)
    sample_l r6.w, r20.xyzx, t5.xyzw, s0, l(0.5)
    ilt r8.w, r0.w, l(6)
    if_z r8.w
      ushr r1.z, r2.yyxw, r1.wyyw
      eq r6.yzw, r5.wwww, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
      and r8.y, r1.y, l(3)
      mov x0[r8.y + 0].xyzw, r3.xyzw
      mul r8.xy, l(0.5, 0.25, 100.0, 3.0), r6.xyzx
      add r4.xy, r8.xyzw, r4.xwyz
      ge r8.xyzw, r5.zwwx, l(100.0, -1.0, 0.3, 3.0)
      and r7.z, r8.xyzw, r6.xwzy
      break
    endif
    ine r6.yz, r4.xwyy, -r7.xyzw
    ishl r6.yzw, r6.wwww, r6.xyzw
    and r8.w, r0.z, l(252)
    ld_raw r1.z, r8.w, t0.xzyz
    and r8.x, r2.x, l(3)
    mov r0.xyzw, cb0[r8.x + 4].zzxy
    iadd r11.x, r11.x, l(1)
  endloop
  and r8.x, r0.z, l(3)
  iadd r3.yz, icb[r8.x + 0].xyzw, r1.zwyy
  frc r7.zw, r4.xyzw
else
  and r8.z, r1.w, l(3)
  iadd r3.xyzw, icb[r8.z + 0].xyzw, r3.xyzw
  mov r5.xyzw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
  movc r5.xz, cb0[4].wzxy, l(100.0, 100.0, 100.0, 100.0), r5.xyzw
  and r8.xyzw, cb0[2].xxxx, l(15, 7, 1, 1)
  ld_s r7.xz, null, r8.xyzw, t5.xyzw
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
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 7, 15, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 31, 0x12345678, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 9, 17, 12), cb0[3].xyzw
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
  ubfe r1.xyzw, r1.xyzw, r1.wwwz, r1.xyzw
  imul null, r3.yzw, r1.xyzw, l(8)
  usubb r3.xyzw, r0.yzw, r3.xyzw, r2.wzww
  swapc r2.xz, r0.xw, l(31, 1, 6, 17), l(32, 32, 32, 32), r0.xyzw
  iadd r3.zw, r1.xyzw, l(3, 13, 15, 6)
  and r8.x, r2.y, l(3)
  iadd r2.xw, icb[r8.x + 0].xxyy, r3.xyzw
  and r8.z, r2.x, l(3)
  mov r1.xy, cb0[r8.z + 3].xyzw
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  and r8.xyzw, r3.xxxx, l(511, 0, 0, 0)
  ld r2.y, r8.xyzw, t11.xyzw
  add r7.xyzw, l(3.0, 0.25, 0x7F800000, -1.0), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  mad r20.xyzw, r7.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  sample_d_cl_s_aoffimmi(3,-5,-3) r6.xyzw, null, r20.xyzx, t6.xyzw, s0, r5.xyzx, r5.xyzx, l(1.0)
  and r8.xyzw, r0.zzyw, l(15, 1, 0, 0)
  ld_s r4.xyzw, null, r8.xyzw, t2.yyyx
  and r8.x, r3.z, l(252)
  ld_raw_s r0.xy, r9.w, r8.x, t0.yywy
  check_access_mapped r2.z, r9.w
  not r8.w, r1.xyzw
  or r1.w, r8.xyzw, r2.wzzx
  mad r20.xyzw, r4.xzwz, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  sample_d r6.yw, r20.xyzx, t7.xyzw, s0, r7.xyzx, r7.xyzx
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
imad r0.xyzw, r9.xxxx, l(0, 6, 10, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(7, 4, 10, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 0, -3, 2), cb0[3].xyzw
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
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  iadd r0.xyzw, r1.xyzw, icb[r10.x + 0].xyzw
  and r2.xyz, r3.xyzw, r2.xyzw
  uge r8.w, r0.z, l(1)
  if_z r8.w
    ige r2.xw, -r1.wyyz, cb0[0].xyzw
    ilt r8.w, r1.x, l(7)
    if_nz r8.w
    max r8.z, |r4.x|, l(1.0)
    min o[r9.x + 0].x, r8.z, l(64.0)
    ret
    endif
    ishr r8.xyzw, r0.wxww, l(0, 2, 20, 28)
    itof r5.yz, r8.xyzw
    sincos null, r5.yz, -r5.xyzw
    mad r7.xzw, -|r7.wyyx|, l(1.0, 0.3, 0.0, 0.0), |cb1[6].wzwx|
    resinfo r5.xyw, l(0), t7.xyzw
  else
    ushr r0.xyz, r2.xyzw, r3.xwxx
    ilt r8.w, r3.z, l(4)
    if_z r8.w
      ushr r1.xyzw, r2.xyzw, r3.xwxx
    endif
    ult r3.y, r3.xyzw, r0.xyzw
    mad r20.xyzw, r4.wyzz, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
    gather4 r6.xy, r20.xyzw, t8.xyzw, s0.x
    min r8.yz, l(-1.0, 3.0, 0.5, 7.25), l(0.5)
    max r5.yz, r8.xyzw, l(-1.0)
    imul null, r2.xyw, r1.xxxx, r1.xyzw
    min r4.yw, r7.xyzw, r6.wyyw
    uge r8.w, r1.w, l(6)
    if_z r8.w
      min r5.zw, r7.xyzw, r6.wyyw
    endif
    ieq r1.zw, l(0xFFFF, -4, 14, 19), -r0.xyzw
  endif
  mad r20.xyzw, r4.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  sample_l_aoffimmi(-1,0,0) r6.xyz, r20.xxxx, t2.xyzw, s0, l(0.0)
  and r8.w, r3.y, l(2)
  if_nz r8.w
    ilt r8.w, cb0[7].w, l(5)
    if_nz r8.w
      mov r8.xy, l(6, 48, 0, 0)
      imul null, r8.y, r8.y, r8.x
      umin r8.x, r8.x, r8.y
      umin r8.x, r8.x, r8.y
      umin r8.x, r8.x, r8.y
      iadd r1.xyzw, r0.zyxz, r8.xyxy
      f32tof16 r7.x, r4.xxxx
      ilt r3.xyzw, r3.xyzw, -r3.wzyx
      mov r4.yz, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
      sincos r7.yz, null, -r5.xwzz
      itof r6.xyz, r4.xyzw
      and r8.z, r0.x, l(3)
      iadd r1.yz, icb[r8.z + 0].zxxy, r3.xwxx
      and r8.w, r0.w, l(3)
      if_z r8.w
      max r8.z, |r4.x|, l(1.0)
      min o[r9.x + 0].x, r8.z, l(64.0)
      ret
      endif
      ilt r1.xyzw, r1.yxxz, -r0.xyzw
      break
    endif
    and r8.z, r2.y, l(252)
    ld_raw r3.z, r8.z, t0.wwzw
    ushr r1.zw, cb0[4].zxwy, r2.wxww
    mov r3.xyw, r0.xyzw
    mad r20.xyzw, r4.wwww, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
    sample_d r6.xyzw, r20.xyxx, t3.xyzw, s0, r4.xxxx, r4.xxxx
    bfi r2.xyzw, cb0[7].zwwz, r0.xxxx, r2.xyzw, r1.xyzw
    and r8.y, r3.w, l(252)
    ld_raw r1.yw, r8.y, t0.xyzw
    break
  endif
  rsq r6.w, -r7.wxwz
  bfrev r0.xy, r2.xyzw
  exp r7.xw, -cb1[2].xyzw
  iadd r10.x, r10.x, l(1)
endloop
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 4; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_output o11.xyzw; dcl_indexrange o8.xyzw 4
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(0x80000000, 3, -3, 2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x12345678, 7, -2, 16), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, 0x12345678, 12, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.x, r2.w, l(3)
mov x0[r8.x + 0].yz, r1.xywz
ftoi r7.yw, |r4.xyzw|
ge r8.xyzw, cb1[1].yyxw, r5.xyzw
and r4.x, r8.xyzw, r6.xyzw
mov o[r9.x + 8].xyzw, r0.xyzw
ret
hs_join_phase
dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_output o14.xyzw; dcl_indexrange o12.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 0, 0x80000000, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 9, 0x12345678, 2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
and r8.w, r2.y, l(3)
if_nz r8.w
  mov r5.zw, r4.xyzw
else
  add r5.zw, l(0.0, 0.0, 0.0, 0.0), r7.yyxz
endif
ge r8.z, r5.xyzw, r4.xyzw
movc r7.z, r8.xyzw, -r6.xyzw, r7.xyzw
and r8.w, r0.x, l(3)
mov x0[r8.w + 0].y, r2.yzxw
iadd r2.xyz, r0.xyzw, r0.xyzw
mad r5.xyzw, r5.xyzw, |r4.wwww|, -r5.zwyz
and r8.x, r1.x, l(3)
mov x0[r8.x + 0].xyz, r1.wwww
ushr r3.w, r0.xyzw, l(0, 0, 0, 0)
imin r0.yzw, r2.wwww, r2.xyzw
imin r1.w, r2.wwww, r2.xyzw
ilt r8.w, r2.y, l(6)
if_nz r8.w
mov o[r9.x + 12].xyzw, r7.xyzw
ret
endif
and r8.xyzw, r2.yxxy, l(15, 1, 0, 0)
ld r5.xy, r8.xyzw, t2.zwyz
mov o[r9.x + 12].xyzw, r7.xyzw
ret
