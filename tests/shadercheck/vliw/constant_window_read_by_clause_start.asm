hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s1, mode_comparison
dcl_resource_raw t0
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texture2darray (float,float,float,float) t5
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(0x80000000, 11, 0x12345678, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(10, 31, 7, 7), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0, -4, 15, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
umin r6.x, r5.yxyx, cb1[4].zxzy
add r6.xyw, l(7.25, 7.25, 7.25, 7.25), r4.xyzw
and r0.xw, r3.xyzw, r1.zzwx
mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_d_aoffimmi(-3,0,0) r5.xz, r20.xxxx, t2.xyzw, s0, r7.xxxx, r7.xxxx
and r8.w, r3.w, l(5)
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
and r8.w, r3.z, l(3)
mov x0[r8.w + 0].xyzw, r3.xyzw
uge r8.w, cb0[7].w, l(2)
if_z r8.w
  and r8.y, r2.x, l(3)
  mov r1.xyz, cb0[r8.y + 4].xyzw
  and r8.w, r2.x, l(1)
  mov r0.z, x0[r8.w + 0].xyzw
  and r8.x, r3.z, l(3)
  mov x0[r8.x + 0].xz, r0.yzwy
  umul r5.xyw, r6.x, l(0.5, 0.0, 1.0, 0.3), cb1[4].zwwx
  uge r8.w, r0.y, l(5)
  if_nz r8.w
    uge r8.w, r1.y, l(5)
    if_z r8.w
      div r5.xyzw, r7.wxzw, l(-8.0)
      uge r8.w, r0.y, l(5)
      if_z r8.w
        mov r3.y, cb0[6].xyzw
      else
        iadd r3.y, r2.ywyw, r2.xyzw
      endif
      iadd r4.xz, -cb1[7].xyzw, r5.zxww
      and r8.x, r3.x, l(31)
      ld_structured r2.xyzw, r8.x, l(16), t1.xyzw
      and r8.w, r1.w, l(1)
      if_nz r8.w
        lt r8.xyw, r4.xwwz, r4.xyzw
        movc r7.xyw, r8.xyzw, |r5.wwww|, r7.xyzw
        mul r5.xz, r5.zxyx, l(1.0, 1.0, 1.0, 1.0)
        uge r8.w, r2.x, l(6)
        if_z r8.w
          eq r6.xy, r4.xzxw, r5.yyyx
        else
          eq r7.xyz, r4.xzxw, r5.yyyx
        endif
        round_pi r8.xyzw, r4.xyzw
        ftoi r7.xyw, r8.xyzw
        and r8.w, r3.y, l(1)
        mov r1.yzw, x0[r8.w + 1].xyzw
        umax r2.xyz, r2.zzzz, r1.xyzw
        add r4.xy, l(1.0, -1.0, 3.0, 7.25), -r7.xyzw
        mov r8.xy, l(4, 32, 0, 0)
        imul null, r8.y, r8.y, r8.x
        ishl r8.y, r8.y, l(0)
        ishl r8.y, r8.y, l(0)
        imul null, r8.y, r8.y, r8.x
        iadd r3.yzw, r0.yyxy, r8.xyxy
      else
        mad r4.z, cb1[0].xyzw, l(0.3, 0.3, 0.3, 0.3), r5.xyzw
        mad r20.xyzw, r6.wwww, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
        sample_d r4.xw, r20.xyxx, t3.xyzw, s0, r4.xxxx, r4.xxxx
        movc r7.xyz, l(11, -1, 11, -1), cb1[6].xwyw, r5.xxzx
        and r8.x, r2.x, l(1)
        mov r0.xw, x0[r8.x + 1].xyww
        and r8.x, r2.z, l(3)
        mov x0[r8.x + 0].zw, r3.zxzx
        mad r20.xyzw, r4.xxxz, l(0.1), l(0.015625)
        gather4_c r5.zw, r20.xyxx, t4.xyzw, s1.x, r5.z
        and r8.y, r1.x, l(3)
        mov r1.yz, cb0[r8.y + 1].zwyz
        and r8.x, r3.w, l(3)
        mov r0.yw, cb0[r8.x + 2].wwxz
      endif
      ftoi r5.xyz, r5.xyzw
      min r7.yz, r5.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
      and r8.z, r1.z, l(252)
      ld_raw r1.yzw, r8.z, t0.xyzw
      ult r8.xw, cb0[1].xyzw, r3.wwww
      movc r1.xw, r8.xyzw, r1.xyzw, r0.wxwz
    else
      and r8.xyzw, r3.xyzw, l(15, 7, 0, 0)
      and r9.y, r0.w, l(3)
      ldms r7.xyzw, r8.xyzw, t9.xyzw, r9.y
      and r8.w, cb0[7].y, l(6)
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
      lt r6.xyz, |r5.xwyy|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
      ge r8.xyzw, -r4.wyww, r4.xyzw
      and r7.xz, r8.xyzw, r6.wwzz
    endif
    and r8.xyzw, r0.xyxy, l(15, 1, 1, 0)
    ld r4.xz, r8.xyzw, t3.zwxw
    mad r4.xyzw, -r5.wwwy, r7.wxzy, l(7.25, 0.5, 2.0, -1.0)
    ishr r8.xyzw, l(-4, -4, -4, -4), l(0, 2, 20, 28)
    itof r6.xy, r8.xyzw
    nop
    ushr r2.zw, r1.zxyz, r0.xyzw
    and r8.y, r2.z, l(3)
    mov r3.x, cb0[r8.y + 4].yxyz
    ishl r2.xzw, r3.wxzy, r1.zwzx
    uaddc r3.yw, r0.xyw, r0.zwzx, cb0[5].wxyy
  endif
  mad r5.yzw, r4.zxwz, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
  uge r8.w, r3.x, l(3)
  if_z r8.w
    ieq r1.xz, r3.xyzw, r3.yxwx
  else
    ieq r2.xyzw, r3.yxwx, r3.xyzw
  endif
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
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, 4, 4, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(16, 14, 16, 19), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1000, 2, -3, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
div r4.xyz, |r5.ywzx|, -r7.wwxz
ine r2.xw, r3.zzzz, r0.xzyw
ult r3.yzw, cb0[1].wwyy, r3.wzzz
resinfo_rcpFloat r5.xw, r1.w, t2.xxxw
itof r5.w, l(1.0, 0.5, 7.25, -4.0)
uge r8.w, r0.z, l(4)
if_nz r8.w
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
endif
movc r0.z, cb0[0].xyzw, r2.xxyw, r0.wxxx
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(-1, 2, 31, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(12, 3, 6, 9), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, 0x80000000, 3, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x12345678, -1, 17, 19), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  bfi r1.xy, r3.xyzw, r3.xyzw, r3.wyxy, cb0[4].xyzw
  mov r5.yw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  ge r8.xyzw, r4.zwxz, r4.xyzw
  and r5.z, r8.xyzw, r5.xyzw
  eq r8.xyzw, r6.xyzw, -r5.zyxz
  and r6.yzw, r8.xyzw, cb1[4].yzzw
  and r8.w, r0.w, l(6)
  if_nz r8.w
    iadd r1.xy, r3.xyzw, r2.xyzw
  else
    mov r1.xy, r3.xyzw
  endif
  ilt r8.w, cb0[7].w, l(6)
  if_nz r8.w
    add r5.xzw, r6.ywxx, l(-0.0, -0.0, -0.0, -0.0)
    mul r8.xyzw, -r6.yyxz, r4.xxxx
    add r6.xyzw, r8.xyzw, r7.zwwy
    ishr r1.z, r0.xzzx, r0.xyzw
    movc r2.xyzw, r2.xzzy, r3.xyzw, r3.xyzw
  endif
  firstbit_lo r0.xyzw, r1.xyzw
  iadd r3.z, r0.xyxz, r1.xyxz
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  ishr r8.xyzw, l(-3, 5, 13, 32), l(0, 2, 20, 28)
  itof r5.xw, r8.xyzw
  and r8.w, r2.w, l(31)
  ld_structured_s r2.z, r9.w, r8.w, l(4), t1.xyzw
  check_access_mapped r1.w, r9.w
  udiv null, r3.z, r2.xxyx, l(1000)
  ge r8.xyzw, r4.wzzw, cb1[6].zzzw
  and r5.xyzw, r8.xyzw, r5.zwzy
  div r6.yz, l(0.3, 3.0, 3.0, -4.0), l(3.0)
  and r8.z, r1.w, l(31)
  ld_structured r1.xyzw, r8.z, l(0), t1.xzyw
  dp3 r6.xy, r4.zzzz, |r4.xyzw|
  ge r8.xyzw, r6.wxxw, r5.xyzw
  and r4.xyzw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
endloop
max r8.z, |r5.y|, l(1.0)
min o3.x, r8.z, l(64.0)
mov o4.xyzw, r4.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r6.xyzw
mov o7.xyzw, r3.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_indexrange o8.xyzw 2
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(3, 0, 6, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, 0xFFFF, 1000, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
not r8.xyzw, r1.ywxy
not r3.xyzw, r8.xyzw
ilt r8.w, r0.y, l(2)
if_nz r8.w
mov o[r9.x + 8].xyzw, r6.xyzw
ret
endif
uge r8.w, cb0[7].w, l(5)
if_nz r8.w
  round_pi r8.xyzw, -r4.xyzx
  ftou r5.xyz, r8.xyzw
  uge r8.w, r3.x, l(1)
  if_nz r8.w
    mad r20.xyzw, r5.zxzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
    sample_l_aoffimmi(3,7,0) r6.yw, r20.xyzx, t5.xyzw, s0, l(0.5)
    mad r6.xw, r7.xwyz, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
    imul null, r8.xyzw, r0.zywz, l(15, 0, 19, 15)
    iadd r0.xyzw, r8.xyzw, r2.xyzw
    mul r8.x, r7.zzzz, |r7.xyzw|
    add r4.x, r8.xyzw, l(0x7F7FFFFF, 0.25, 0.5, 2.0)
    sincos r7.xzw, null, r4.zwyz
    dp4 r6.w, r7.xyzw, r7.zwzx
    xor r2.xyzw, r0.xyww, r0.xyzw
    sincos null, r5.y, r6.xwwz
  endif
  and r8.z, r0.x, l(3)
  mov x0[r8.z + 0].xw, r2.xyzw
  ftou r5.yz, |r6.xyzw|
  and r0.z, r1.zzwx, l(-1, -1, -1, -1)
  and r8.y, r2.w, l(1)
  mov r1.xyzw, x0[r8.y + 1].yyzw
  round_ni r7.xyz, |r6.yyxy|
  xor r1.xz, r0.wzzx, r2.xyzw
  and r8.w, r0.x, l(3)
  iadd r3.yw, icb[r8.w + 0].ywyy, r0.xyzw
endif
mov o[r9.x + 8].xyzw, r6.xyzw
ret
hs_join_phase
dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_indexrange o12.xyzw 2
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vJoinInstanceID
imad r0.xyzw, r9.xxxx, l(0x80000000, 0x12345678, 3, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 12, 17, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(16, 1, 10, 1000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, vicp[r8.x + 0][0].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
and r8.xyzw, r1.yxyw, l(15, 1, 1, 0)
ld r4.xz, r8.xyzw, t3.yzww
and r8.w, r3.x, l(31)
ld_structured_s r0.z, r9.w, r8.w, l(4), t1.xxxx
check_access_mapped r3.x, r9.w
and r8.w, r0.x, l(3)
if_nz r8.w
  imul null, r1.xzw, r0.xyzw, r3.xyzw
else
  imul null, r2.xyzw, r0.xyzw, r3.xyzw
endif
mov o[r9.x + 12].xyzw, r2.xyzw
ret
