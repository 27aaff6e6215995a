ds_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_raw t0
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc4.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][4].x
imad r0.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, 14, 2, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, 3, 8, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, -2, 15, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
uge r8.w, cb0[7].z, l(5)
if_nz r8.w
  firstbit_shi r3.y, r2.xyzw
  mad r20.xyzw, r7.xyzw, l(0.1), l(0.015625)
  sample_d_indexable(texturecubearray)(float,float,float,float) r6.yz, r20.xyzw, t8.xyzw, s0, r6.xyzx, r6.xyzx
  itof r7.yzw, r3.xyzw
else
  firstbit_shi r0.xy, r2.xyzw
  dtof r6.xy, r18.xyxy
  mad r20.xyzw, r5.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  sample_l r7.xyzw, r20.xxxx, t2.xyzw, s0, l(0.5)
  mov r11.x, l(0)
  and r11.y, cb0[5].y, l(6)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    umax r8.xyzw, r1.xyzw, l(3)
    umin r0.xyzw, r8.xyzw, l(108)
    and r2.z, r0.xyzw, r3.xyzw
    max r6.w, r5.xyzw, r4.xyyz
    uge r8.w, r3.x, l(4)
    if_z r8.w
      max r7.xy, r5.xyzw, r4.xyyz
    endif
    uge r8.w, r0.x, l(2)
    if_z r8.w
      dp3 r5.xz, r4.xyzw, r7.xxyw
    else
      dp3 r6.xyzw, r4.xyzw, r7.xxyw
    endif
    and r8.w, r0.z, l(4)
    if_nz r8.w
      xor r0.xz, r3.zzwy, r0.xzww
    else
      iadd r0.xz, r0.xwzz, cb0[4].xyzw
    endif
    and r8.x, r3.x, l(252)
    ld_raw_s r3.xw, r9.w, r8.x, t0.xwxy
    check_access_mapped r3.x, r9.w
    itod r18.zw, r3.y
    iadd r11.x, r11.x, l(1)
  endloop
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(6)
    breakc_nz r11.z
    mov r0.xzw, cb0[r11.x + 1].wwww
    rcp r7.yw, r6.wwzy
    xor r1.xy, r0.xywy, r3.xwzy
    and r8.w, r0.x, l(6)
    if_z r8.w
      xor r2.xyw, r0.xywy, r3.xwzy
    endif
    and r8.xyzw, l(9, 16, 12, 6), l(15, 7, 0, 0)
    and r9.y, r3.z, l(3)
    ldms r4.zw, r8.xyzw, t9.zxzx, r9.y
    add r6.xyzw, r4.xyzw, r5.zwxz
    bfi r1.xz, r3.xyzw, r2.wyzy, cb0[3].xyyx, r2.zzzz
    umin r3.xw, r1.wyzy, r3.xyzw
    iadd r11.x, r11.x, l(1)
  endloop
  dfma r19.xy, r18.xyxy, r18.zwzw, r19.zwxy
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
and r8.xy, r0.xyxx, l(3, 3, 0, 0)
itof r8.xy, r8.xyxx
mad r8.xy, r8.xyxx, l(0.25, 0.25, 0, 0), vDomain.xyxx
mad o0.xy, r8.xyxx, l(0.875, 0.875, 0, 0), l(-0.8125, -0.8125, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
label l0
round_ni r8.xyzw, -|r6.xyzw|
ftoi r6.x, r8.xyzw
uaddc null, r3.w, r0.xyzw, r3.xwyw
ge r8.xyzw, r6.xyzw, cb1[4].xyzw
and r5.z, r8.xyzw, cb1[6].xxxx
and r8.w, r1.w, l(4)
if_z r8.w
  ishl r0.xyz, r2.xyzw, r3.xyzw
else
  ishl r1.xyz, r2.xyzw, r3.xyzw
endif
ilt r8.w, r3.x, l(7)
retc_nz r8.w
f32tof16 r5.xyw, r6.ywyw
nop
rcp r6.xyw, l(7.25, 7.25, 7.25, 7.25)
imul r3.xyz, r0.yzw, r2.xyzw, cb0[5].ywyw
ret
