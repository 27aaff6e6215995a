hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_structured t1, 32
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texture2dms(4) (float,float,float,float) t9
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(14, 14, 14, 14), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 0x7FFFFFFF, 8, 1000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, -2, 31, 16), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, -1, -4, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
itof r4.xyzw, cb1[2].xyzw
imul null, r8.xyzw, r2.zzzz, r1.xwxy
iadd r1.xyzw, r8.xyzw, r0.xyzw
min r6.x, l(0.5, 0x80000000, -1.0, 7.25), l(0x80000000, 0.0, 0x7F800000, 1.0)
firstbit_shi r4.xzw, r5.xyzw
mov r8.xy, l(2, 24, 0, 0)
ishl r8.y, r8.y, l(2)
ult r8.z, r8.x, r8.y
movc r1.xyw, r8.zzzz, r1.xyzw, r0.yzyx
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.z, r2.z, l(1)
  mov r0.xy, x0[r8.z + 1].xyzw
  mad r20.xyzw, r5.xxyz, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  sample_c_lz r4.x, r20.xyzw, t8.xxxx, s1, r7.y
  mov r11.x, l(0)
  and r11.y, cb0[0].z, l(5)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    and r8.x, r0.y, l(1)
    mov r0.y, x0[r8.x + 2].xyzw
    round_ni r8.xyz, r4.xwyz
    ftou r5.xyz, r8.xyzw
    ineg r8.xyw, cb0[1].ywzz
    iadd r0.xyw, cb0[7].xyzw, r8.xyzw
    iadd r11.x, r11.x, l(1)
  endloop
  ushr r0.xyzw, r2.xyzw, l(19, 19, 19, 19)
  movc r6.xyz, r1.xyzz, l(0.5, 3.0, 0x00000001, 2.0), |cb1[6].wwww|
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
imad r0.xyzw, r9.xxxx, l(4, 4, 4, 4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 1, -4, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(7, 0, 15, 0x80000000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
mad r20.xyzw, r5.xzwy, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_d_aoffimmi(-1,0,0) r5.yw, r20.xxxx, t2.xyzw, s0, r7.xxxx, r7.xxxx
ushr r8.xyz, r1.wyzy, l(2)
and r2.xyz, r8.xyzw, l(255)
and r8.x, r1.y, l(3)
mov x0[r8.x + 0].y, l(-1, 0x7FFFFFFF, 7, 17)
ftou r5.xyzw, -r4.wywz
uge r8.w, cb0[7].w, l(3)
if_nz r8.w
  add r5.xyzw, cb1[0].yzxw, r5.xyzw
else
  max r5.xyzw, cb1[5].yxyy, cb1[1].xyzw
endif
and r8.xyzw, r3.xxyz, l(511, 0, 0, 0)
ld r0.yzw, r8.xyzw, t11.xyzw
sincos null, r5.xw, cb1[2].xxxx
umax r3.xyzw, r3.xyzw, r0.ywzz
mov o[r9.x + 8].xyzw, r1.xyzw
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(0x7FFFFFFF, 3, 12, -4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 14, 0x7FFFFFFF, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(16, 18, 13, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(10, 16, 0x7FFFFFFF, 0x80000000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
mov r6.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
frc r4.w, l(2.0, 2.0, 2.0, 2.0)
and r8.x, r3.z, l(252)
ld_raw r0.xyw, r8.x, t0.xzyz
and r8.y, r3.z, l(3)
mov r1.yw, cb0[r8.y + 2].zxzy
and r8.w, r3.w, l(252)
ld_raw_s r0.yz, r9.w, r8.w, t0.xyzw
check_access_mapped r2.z, r9.w
ilt r8.w, cb0[7].z, l(3)
if_nz r8.w
  add r4.z, l(100.0, 0.0, -1.0, 7.25), cb1[3].zzxx
else
  mov r4.z, r4.xyzw
endif
mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_c_lz r4.xy, r20.xyxx, t3.xxxx, s1, r6.w
and r8.z, r0.y, l(31)
ld_structured_s r2.x, r9.w, r8.z, l(4), t1.yyyy
check_access_mapped r3.w, r9.w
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
imad r0.xyzw, r9.xxxx, l(16, 0x80000000, 0, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 8, 16, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-2, -2, 17, 1000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
iadd r1.yzw, r3.xxzz, r2.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  and r8.x, r0.x, l(1)
  mov r3.xyzw, x0[r8.x + 2].xyzw
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(2)
    breakc_nz r11.z
    and r8.y, r3.y, l(3)
    iadd r0.yz, icb[r8.y + 0].zzxx, r1.zyyy
    f16tof32 r4.yzw, r4.xyzw
    and r8.x, r1.z, l(3)
    iadd r2.yzw, icb[r8.x + 0].ywxz, cb0[2].xyzw
    sincos r7.xyzw, r4.xzw, r4.zwyy
    and r8.w, cb0[7].y, l(4)
    if_nz r8.w
      xor r1.y, r0.xyzw, r2.xyzw
    else
      mov r1.y, l(16, 8, 0x12345678, 2)
    endif
    ilt r8.w, r1.z, l(4)
    if_nz r8.w
      min r4.xzw, r4.yzxz, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
      bfi r2.xz, r1.yxww, cb0[0].yyww, r2.wywz, r2.xyzw
      ibfe r3.xz, r0.wxxx, r3.yyyy, r0.xwyx
      min r8.yz, r5.yyyz, l(1.0)
      max r5.yz, r8.xyzw, l(-1.0)
      firstbit_lo r1.x, r3.xyzw
      umin r3.x, r2.wxxz, r1.xyzw
      break
    endif
    and r8.w, r1.z, l(5)
    if_nz r8.w
      udiv r3.zw, null, r2.xxyw, l(1, 1, 1, 1)
      ge r8.zw, r5.xyzw, r5.xyzw
      movc r4.zw, r8.xyzw, r5.xyzw, r7.xyzw
      and r8.z, r3.y, l(31)
      ld_structured_s r1.zw, r9.w, r8.z, l(4), t1.xyzw
      check_access_mapped r1.x, r9.w
      nop
      mul r8.zw, r4.xyzw, r6.yyyy
      add r6.zw, r8.xyzw, -cb1[4].yyyw
      break
    endif
    eq r7.xw, r6.xyzw, r5.xyzw
    ilt r8.w, r1.y, l(3)
    if_nz r8.w
      eq r4.xy, r5.xyzw, r6.xyzw
    endif
    iadd r11.x, r11.x, l(1)
  endloop
  mad r4.xyz, r4.xxyy, l(0.3, 3.0, 1.0, -4.0), |r6.yzzx|
  ishl r3.x, r2.wywy, r0.xyzw
  resinfo r6.xz, l(0), t5.xyzw
  mad r6.x, r5.yyyy, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
  and r8.z, r1.x, l(252)
  ld_raw r0.xw, r8.z, t0.xyzw
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  mad r20.xyzw, r6.wxzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
  gather4_c_aoffimmi(0,-8,0) r6.xw, r20.xyxx, t4.xyzw, s1.x, r7.y
  and r8.xyzw, r2.xyzw, l(15, 7, 0, 1)
  ld_s r0.y, null, r8.xyzw, t12.xyzw
  and r8.z, r0.y, l(1)
  mov r1.yw, x0[r8.z + 2].yzwy
  bfi r5.xz, cb1[4].xywz, r4.xxyw, cb1[1].zwyy, r4.yzwy
  mul r5.xyzw, l(7.25, 0.3, 3.0, 7.25), r5.wxxz
endloop
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 1; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_indexrange o12.xyzw 1
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(16, -3, 10, 17), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(31, 32, 1, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, 17, 6, 0x7FFFFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
ilt r8.w, r3.w, l(4)
if_z r8.w
  mov r4.xy, l(1.0, 0.5, 0x7F800000, -1.0)
else
  add r4.xy, r4.wxww, l(3.0, 3.0, 3.0, 3.0)
endif
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  and r8.w, cb0[7].w, l(6)
  if_nz r8.w
    mad_sat r4.xy, r6.wwyy, -r5.wyxw, l(0.3, 0.3, 0.3, 0.3)
    bufinfo r2.w, t11.x
    and r8.z, r2.z, l(3)
    iadd r1.xyzw, icb[r8.z + 0].wwwx, r2.xyzw
    uge r3.xz, cb0[3].zwzz, r1.zzzz
    uaddc r3.xy, r0.xyw, r2.xyzw, cb0[5].xyzw
    uaddc r2.z, null, r2.xyzw, r3.xyzw
  endif
  and r8.w, r3.z, l(1)
  breakc_nz r8.w
  resinfo_uint r3.xyzw, r3.z, t9.zyxy
  ilt r8.w, cb0[7].x, l(2)
  if_z r8.w
    max r5.xz, r7.xyzw, r7.yyyw
  else
    max r6.w, r7.xyzw, r7.yyyw
  endif
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  and r8.z, r1.x, l(252)
  ld_raw r1.xzw, r8.z, t0.xyzw
  round_ni r5.xyw, l(2.0, 2.0, 2.0, 2.0)
  ishr r8.xyzw, l(18, 0xFFFF, -1, 18), l(0, 2, 20, 28)
  itof r6.y, r8.zwyz
  sincos r6.zw, null, l(-1.0, 0.0, 0.25, -1.0)
endloop
mov o[r9.x + 12].xyzw, r7.xyzw
ret
