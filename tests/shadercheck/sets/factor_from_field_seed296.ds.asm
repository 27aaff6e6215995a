ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_raw t0
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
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
imad r0.xyzw, r9.xxxx, l(12, -1, 3, 0xFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 16, 0x80000000, -4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0xFFFF, -1, 5, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, 10, 5, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
and r8.xyzw, r2.zwxx, l(511, 0, 0, 0)
ld r2.xz, r8.xyzw, t11.xyzw
mad r7.yzw, cb1[6].xyxx, r6.xyzw, r7.zxww
mad_sat r7.z, l(0.3, 0.3, 0.3, 0.3), r7.wwyx, r7.yzww
udiv null, r3.y, cb0[3].xyzw, r1.zzyx
iadd r3.xy, l(31, 31, 31, 31), -cb0[0].yyyy
lt r8.xyzw, r5.zzzz, -r7.wzxw
and r4.yw, r8.xyzw, cb1[4].xyzw
ilt r8.w, r1.x, l(4)
if_nz r8.w
  imax r8.w, r1.zzzz, l(2)
  umin r2.w, r8.xyzw, l(22)
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(3)
    breakc_nz r11.z
    ishl r8.z, r11.x, l(4)
    ld_raw r2.w, r8.z, t0.yzzy
    mov r8.yzw, r3.yywz
    and r2.yzw, r8.xyzw, r3.xyzw
    resinfo_uint r2.xyzw, r0.w, t4.xyzw
    div r4.x, r6.xyzw, l(-1.0, 0.5, 3.0, 3.0)
    uge r8.w, r2.x, l(3)
    if_nz r8.w
      ige r8.xyz, l(17, 17, 17, 17), cb0[7].xyzw
      movc r1.xyz, r8.xyzw, cb0[1].yyyy, r1.xyzw
      and r8.w, r1.y, l(7)
      breakc_z r8.w
      mov r4.y, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
      dp2 r7.xyzw, cb1[4].xyzw, |cb1[5].wxxw|
      mad r20.xyzw, r6.xyzw, l(0.1), l(0.015625)
      gather4_aoffimmi(1,-6,0) r4.y, r20.xyzx, t5.xyzw, s0.z
    else
      and r8.y, r0.w, l(3)
      mov r1.xyzw, cb0[r8.y + 4].xwwx
      and r8.z, r3.z, l(31)
      ld_structured_s r3.w, r9.w, r8.z, l(4), t1.xyzw
      check_access_mapped r1.w, r9.w
      mov_sat r8.xyzw, r4.xyzw
      mov_sat r4.yw, r8.xyzw
      f16tof32 r4.zw, r5.zyxz
      mov r4.xyw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
      sincos r4.yw, r5.xzw, r5.xyxz
      ishl r1.xy, r1.wxyx, l(5, 0x7FFFFFFF, 14, -4)
      eq r8.xyzw, r7.ywxx, l(7.25, 100.0, 3.0, 0.3)
      and r5.xy, r8.xyzw, cb1[0].wxzw
    endif
    iadd r11.x, r11.x, l(1)
  endloop
  ishl r4.yzw, r5.xyzw, r5.ywyz
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
