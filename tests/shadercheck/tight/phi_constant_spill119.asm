ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_structured t1, 32
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, -4, 32, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
ilt r3.xyw, r0.ywwy, r0.xyzw
movc r6.y, r0.wwxx, |r7.yxww|, l(-1.0, -1.0, -1.0, -1.0)
imad r3.zw, l(3, 3, 3, 3), cb0[5].xyzw, cb0[3].xyzw
lt r7.x, r4.wzzx, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
and r8.w, cb0[7].w, l(5)
if_nz r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
or r0.z, cb0[3].xxxx, r1.xyzx
uge r1.yz, r1.yyyy, r2.xyzw
eq r5.xy, |r4.yyyz|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
mad r20.xyzw, r4.wyyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_d_aoffimmi(6,0,0) r7.yzw, r20.xxxx, t2.xyzw, s0, r7.xxxx, r7.xxxx
min r6.yz, r5.xyzw, r5.zzww
and r8.w, r3.z, l(252)
ld_raw r3.xyz, r8.w, t0.xyzw
eq r5.xyz, l(-4.0, -1.0, 0xFF800000, 100.0), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
imax r2.xy, l(0, 0, 0, 0), r2.xyzw
uge r8.w, r3.y, l(7)
if_z r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
add r7.xyw, r5.zxzw, r5.xyzw
and r8.w, r2.x, l(5)
if_z r8.w
  add r4.x, r5.zxzw, r5.xyzw
endif
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(5)
  breakc_nz r10.z
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(2)
    breakc_nz r11.z
    mad r20.xyzw, r6.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
    sample_d r7.yz, r20.xyxx, t3.xyzw, s0, r6.xxxx, r6.xxxx
    mov r12.x, l(0)
    and r12.y, cb0[7].w, l(5)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      and r8.z, r2.w, l(3)
      mov x0[r8.z + 0].xzw, cb0[3].ywwx
      dp3 r4.xy, r6.xxwx, r6.yyxx
      ilt r8.w, cb0[7].w, l(4)
      if_nz r8.w
        dp3 r5.yz, r6.xxwx, r6.yyxx
      endif
      and r8.w, r0.w, l(252)
      ld_raw_s r2.xz, r9.w, r8.w, t0.yyyy
      check_access_mapped r1.y, r9.w
      mov r13.x, l(0)
      loop
        uge r13.z, r13.x, l(5)
        breakc_nz r13.z
        lt r8.xyw, |r5.xxxx|, r6.xyzw
        movc r6.xyw, r8.xyzw, l(3.0, 3.0, 3.0, 3.0), r7.zywy
        dp2 r5.y, r7.wyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
        and r8.w, r0.z, l(31)
        ld_structured_s r0.xyzw, r9.w, r8.w, l(4), t1.wxyz
        check_access_mapped r0.z, r9.w
        and r8.y, r1.y, l(3)
        mov x0[r8.y + 0].zw, r1.zyxz
        nop
        iadd r13.x, r13.x, l(1)
      endloop
      mov r8.xyzw, -r7.xxxx
      mov r7.xy, -r8.xyzw
      ult r5.xyzw, r4.xyzw, cb1[1].ywxw
      ilt r6.yzw, r5.zyxz, r7.xyzw
      f16tof32 r6.xw, r6.xyzw
      round_pi r4.y, |r7.yywz|
      iadd r12.x, r12.x, l(1)
    endloop
    min r8.xyzw, cb1[2].xyzx, l(100.0)
    max r4.xyzw, r8.xyzw, l(-1.0)
    mov r12.x, l(0)
    and r12.y, cb0[6].w, l(1)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      ishl r8.z, r12.x, l(4)
      ld_raw r1.y, r8.z, t0.yyxx
      ilt r8.w, r1.x, l(2)
      if_nz r8.w
        imul null, r0.xy, r2.wwww, r2.yxxw
      else
        imul null, r1.xzw, r2.yxxw, r2.wwww
      endif
      f32tof16 r7.xyzw, cb1[7].zxzz
      and r8.w, r0.y, l(3)
      if_z r8.w
        and r8.x, r2.y, l(31)
        ld_structured r2.xyz, r8.x, l(0), t1.wwww
        mul r5.x, r5.yyyy, r7.xyzw
        udiv r0.y, null, r0.yzwx, l(1, 1, 1, 1)
        and r8.w, r0.z, l(31)
        ld_structured r0.xyz, r8.w, l(0), t1.yxxz
        uge r8.w, r2.z, l(6)
        if_nz r8.w
          ushr r2.xyw, r0.wwwz, r1.xyzw
        else
          ushr r3.xyw, r0.wwwz, r1.xyzw
        endif
        eq r8.xyzw, r4.yzww, -r5.xyzw
        and r6.xw, r8.xyzw, r5.xyzw
      else
        mul r5.yw, r5.yyyy, r4.xxxx
        uge r8.w, cb0[7].z, l(7)
        if_z r8.w
        mov o4.xyzw, r0.xyzw
        mov o5.xyzw, r1.xyzw
        mov o6.xyzw, r2.xyzw
        mov o7.xyzw, r3.xyzw
        mov o0.xyzw, r4.xyzw
        mov o1.xyzw, r5.xyzw
        mov o2.xyzw, r6.xyzw
        mov o3.xyzw, r7.xyzw
        ret
        endif
        iadd r1.yw, l(17, -1, 32, 16), l(7, -2, 14, -1)
        f16tof32 r5.yzw, r3.xyzw
        and r8.w, r1.x, l(5)
        if_z r8.w
          ftou r7.yzw, l(0x80000000, 0.3, -4.0, -4.0)
          f32tof16 r5.y, cb1[1].xyzw
          xor r4.y, r4.xyzw, r6.xyzw
          break
        endif
        bfi r3.zw, r0.xyzw, r3.wxyz, r2.wwzy, r3.xyzw
        resinfo_rcpFloat r7.zw, l(0), t10.yyzy
        and r8.w, r2.y, l(3)
        mov r1.xy, cb0[r8.w + 2].xyzw
        round_ne r5.xyzw, r4.xyzw
      endif
      mad r5.xyzw, r5.zyzz, -r7.zxyz, r4.xxxx
      sqrt r7.x, -r4.wyyy
      iadd r12.x, r12.x, l(1)
    endloop
    ilt r8.w, r3.y, l(5)
    breakc_nz r8.w
    iadd r11.x, r11.x, l(1)
  endloop
  ige r4.xyz, r7.yxyw, r5.xyzw
  and r8.z, r1.w, l(252)
  ld_raw_s r0.y, r9.w, r8.z, t0.ywyw
  check_access_mapped r3.z, r9.w
  and r8.y, r3.x, l(31)
  ld_structured r0.xyzw, r8.y, l(16), t1.xyzw
  and r8.z, r2.x, l(252)
  ld_raw r2.xyz, r8.z, t0.xyzw
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
