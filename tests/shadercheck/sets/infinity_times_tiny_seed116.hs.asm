hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_raw t0
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_structured t1, 32
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2dms(4) (float,float,float,float) t9
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vOutputControlPointID
imad r0.xyzw, r9.xxxx, l(5, 13, 9, 14), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 10, 0x7FFFFFFF, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, -4, -4, -4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 9, 19, 1000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
and r8.w, r0.w, l(5)
if_z r8.w
  mov r7.yzw, r7.zxyw
else
  mul r7.yzw, r5.yyzw, r4.xyzw
endif
and r8.w, r1.y, l(3)
mov x0[r8.w + 0].yz, r2.xyzw
f16tof32 r4.xw, r6.xyzw
dp4 r5.xyzw, r6.yyyz, -r4.xyzw
ge r8.xyzw, cb1[1].wwww, r5.xyzw
movc r5.xyzw, r8.xyzw, l(100.0, 100.0, 100.0, 100.0), r6.wyxw
udiv r1.xyzw, null, r3.yxzz, l(1, 1, 1, 1)
and r8.y, r1.z, l(3)
iadd r0.xyw, icb[r8.y + 0].xyzw, l(0, 0x7FFFFFFF, 6, 0)
mov r10.x, l(0)
and r10.y, cb0[4].x, l(2)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  iadd r3.xy, r0.yyyy, icb[r10.x + 0].xyzw
  bfi r2.xy, r2.xxzw, r1.xyzw, l(13, 18, -2, 1), r0.xyzw
  mad r20.xyzw, r7.yyyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_d r7.xyw, r20.xyzx, t5.xyzw, s0, r7.xyxx, r7.xyxx
  imul null, r3.w, l(18, -1, 11, 1000), l(-4)
  uge r8.w, r2.z, l(4)
  if_nz r8.w
    min r7.xw, r4.xyzw, r6.yyxw
    and r8.w, r1.x, l(3)
    if_z r8.w
      min r4.z, l(-4.0, -1.0, 0.0, 7.25), l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
      and r8.w, r1.y, l(6)
      if_z r8.w
        ilt r8.w, r3.w, l(4)
        if_nz r8.w
          ine r1.xyzw, -cb0[6].xyzw, l(12, 12, 12, 12)
          uge r8.w, r0.y, l(2)
          if_z r8.w
            ige r1.z, r1.xwxy, -cb0[4].zzzz
            bfi r6.xyzw, r7.wyyx, r7.ywzy, r5.xyzw, cb1[5].xyzw
            or r1.xw, r3.yyyy, r3.yyyy
            ishr r0.yzw, r1.xwzw, r0.xyzw
            break
          endif
          itof r4.xyzw, r6.xyzw
          and r8.w, r1.y, l(3)
          iadd r1.xyzw, icb[r8.w + 0].xyzw, r2.xyzw
          ubfe r4.yw, cb1[6].xyzw, cb1[7].zzzz, r5.xzww
          bfi r0.w, r2.wxww, cb0[4].wwww, cb0[4].xxxy, r2.xyzw
          add r5.xy, r4.wwxw, r7.wzwy
          add r6.yzw, r7.wzwy, r4.wwxw
          movc r5.xyw, r3.xxxx, r7.xyzw, r6.ywxy
          mad r20.xyzw, r5.yzww, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
          sample_d_cl_s r5.xzw, null, r20.xyzx, t6.xyzw, s0, r4.xyzx, r4.xyzx, l(1.0)
          break
        endif
        ishr r6.xyzw, r7.xyzw, l(0.0, 100.0, 0.5, 2.0)
        min r8.w, |r4.xwww|, l(0.5)
        max r6.w, r8.xyzw, l(-1.0)
        ftoi r5.xw, |r4.yzwz|
      endif
      and r8.x, r3.w, l(252)
      ld_raw_s r2.w, r9.w, r8.x, t0.zzxw
      check_access_mapped r0.w, r9.w
      sincos r4.z, r5.xyzw, |r4.wyyx|
      umin r2.y, cb0[4].wwww, r2.yxxx
      uge r8.w, r2.y, l(1)
      if_z r8.w
        and r8.x, r0.w, l(3)
        iadd r3.zw, icb[r8.x + 0].xyzw, l(8, -2, 19, 0x7FFFFFFF)
        ine r3.xw, r2.zzyx, r3.xxxy
        ult r8.yzw, r1.xyzw, l(11, -4, 32, -1)
        movc r2.yzw, r8.xyzw, r1.ywwy, r3.xyzx
        and r8.y, r1.y, l(1)
        mov r0.xy, x0[r8.y + 0].xyzw
        and r7.xzw, l(0.3, 0.5, -4.0, 0.5), r6.xyzw
        ieq r1.xyz, r0.xyzw, r1.ywwy
        break
      endif
      umul r0.xyz, r1.xz, r2.xyzy, l(16, 16, 16, 16)
      ilt r2.y, r1.yzzy, -r0.xwxy
      and r8.w, r1.w, l(3)
      mov x0[r8.w + 0].xyw, r2.wwww
    else
      and r8.z, r1.z, l(1)
      mov r2.xw, x0[r8.z + 1].xzwx
      uge r8.w, r0.x, l(7)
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
      umax r8.xyzw, r0.wzww, l(3)
      imin r2.xyzw, r8.xyzw, l(138)
      and r8.z, r1.y, l(252)
      ld_raw r2.xy, r8.z, t0.xyzw
      and r1.yz, r0.xyzw, l(15, 5, 1000, 0x7FFFFFFF)
      dp3 r6.xyzw, r4.zxxz, r5.zzzz
      dp3 r7.xyzw, r5.zzzz, r4.zxxz
      or r6.xz, cb1[7].xyzy, r7.xyzw
      mov r5.w, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
      ishr r8.xyzw, r3.xyzw, l(0, 2, 20, 28)
      itof r4.xyz, r8.zxyy
    endif
    mad r20.xyzw, r6.zxyy, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
    sample_l_s r5.w, r9.w, r20.xyzx, t7.xyzw, s0, r6.w
    check_access_mapped r0.z, r9.w
    and r8.w, r2.x, l(252)
    ld_raw r3.x, r8.w, t0.xyzw
    mov r6.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    movc r7.xyzw, r3.xyzw, l(0.5, -1.0, 0.0, 3.0), l(0.3, 100.0, 0.3, 3.0)
  else
    usubb null, r1.xyzw, r3.zzzw, r3.wyxy
    imax r8.zw, cb0[0].xyzw, l(3)
    imin r3.zw, r8.xyzw, l(160)
    and r8.z, r2.z, l(3)
    iadd r0.xz, icb[r8.z + 0].xxzy, r1.xyzw
    mov r8.xyzw, -r4.xyzw
    mov r5.w, -r8.xyzw
    nop
    iadd r5.w, r6.xxwx, cb1[2].ywxz
  endif
  ilt r1.xw, r1.wzwz, cb0[1].xyzw
  ishr r3.z, r3.xyzw, r1.wxzy
  add r7.w, r6.xyzw, l(7.25, 0.25, 0.5, 2.0)
  udiv r1.xz, r2.x, l(0x80000000, -2, 4, 0xFFFF), l(4)
  ige r0.xyz, l(10, 10, 10, 10), r0.xyzw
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
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(16, -3, 13, 32), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, 13, 10, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(12, 12, 12, 12), cb0[2].xyzw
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
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
movc r1.xyw, r2.yxzy, r3.xyzw, r3.xyzw
eq r8.xyzw, l(0.5, 7.25, 0.25, -1.0), r5.zzzz
and r7.xyzw, r8.xyzw, cb1[1].xyzw
imax r3.w, -cb0[2].xyzw, l(31, 0x12345678, 11, 0x12345678)
mad_sat r4.xyzw, cb1[7].xwyz, l(0.0, 1.0, 7.25, 100.0), r5.zzzz
firstbit_lo r2.yz, cb0[7].wyxw
and r8.w, r2.z, l(3)
iadd r2.xy, icb[r8.w + 0].xyzw, r0.xyzw
mov r5.yzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
max r5.xyzw, cb1[1].zyxz, r6.xyzw
and r8.x, r0.z, l(3)
iadd r1.w, icb[r8.x + 0].yyyy, r2.ywyw
max r8.z, |r4.x|, l(1.0)
min o[r9.x + 0].x, r8.z, l(64.0)
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_indexrange o8.xyzw 3
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(18, 0, 8, -4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 0, 4, 0x80000000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
and r8.w, r2.w, l(3)
mov x0[r8.w + 0].xw, r2.xyzw
mul r8.zw, -|r7.zzwz|, |cb1[2].xxxx|
add r6.zw, r8.xyzw, |r7.yyyx|
f16tof32 r4.yz, r4.xyzw
ige r3.xyz, r2.zxxw, -r1.yyzw
uge r8.w, cb0[7].x, l(2)
if_nz r8.w
mov o[r9.x + 8].xyzw, r0.xyzw
ret
endif
and r8.z, r1.z, l(31)
ld_structured r1.z, r8.z, l(16), t1.zxyy
ine r3.zw, r2.xyzw, r3.zzzz
ushr r1.z, r2.xzzy, cb0[7].xyzw
mad r20.xyzw, r4.yyyy, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
sample_l r5.xw, r20.xyzw, t8.xyzw, s0, l(1.0)
xor r0.zw, r3.wzyz, l(32, 0, 4, -1)
and r8.x, r2.y, l(31)
ld_structured r1.xyz, r8.x, l(0), t1.wwxz
mov o[r9.x + 8].xyzw, r0.xyzw
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(1000, 5, -2, 14), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
xor r1.xyzw, r1.xyzw, vocp[r8.x + 0][4].xyzw
add r7.xyzw, r7.xyzw, vocp[2][1].xyzw
itof r5.xzw, l(15, 13, -4, -4)
firstbit_shi r5.xy, r4.xyzw
imin r1.xyz, r1.zwyx, r0.xyzw
ftou r7.xyzw, r7.zxxx
mul r6.zw, l(0.3, 3.0, 3.0, 1.0), l(0x80000000, 0.0, 0x7F800000, 1.0)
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
imad r0.xyzw, r9.xxxx, l(11, 14, 8, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(9, 1, 7, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 3, -4, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, vicp[r8.x + 0][4].xyzw
mad r5.xyzw, vicp[r8.x + 0][1].xyzw, r6.xyzw, r5.xyzw
iadd r3.xyzw, r3.xyzw, vpc5.xyzw
mad r4.xyzw, vpc4.xyzw, vpc0.xxxx, r4.xyzw
uge r8.w, cb0[7].x, l(7)
if_nz r8.w
  and r8.z, r2.x, l(3)
  iadd r3.xyzw, icb[r8.z + 0].wxxw, cb0[7].xzzy
  ishr r8.xyzw, r2.zzzz, l(0, 2, 20, 28)
  itof r4.xy, r8.wyzw
  and r8.z, r0.y, l(31)
  ld_structured_s r0.xyz, r9.w, r8.z, l(4), t1.zxzy
  check_access_mapped r3.z, r9.w
  mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  sample_l r7.w, r20.xxxx, t2.xyzw, s0, r5.x
  iadd r0.xzw, r1.xyzw, l(-4, 0x7FFFFFFF, 9, 10)
  mov r11.x, l(0)
  and r11.y, cb0[0].z, l(3)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    bufinfo r0.x, t0.x
    umax r1.w, r2.xyzw, l(6, 13, -1, 14)
    and r8.x, r3.y, l(3)
    iadd r0.yz, icb[r8.x + 0].zyyz, r0.yxww
    iadd r11.x, r11.x, l(1)
  endloop
  and r8.w, r1.x, l(1)
  mov r0.z, x0[r8.w + 2].wwzw
else
  dp3 r4.xyzw, cb1[7].xyzw, -r5.xyzw
  dp4_sat r5.yzw, r7.xyzw, |cb1[7].xyzw|
  itof r7.xzw, r7.xyzw
endif
mov o[r9.x + 12].xyzw, r7.xyzw
ret
