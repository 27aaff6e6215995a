ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t4
dcl_input_ps constant v4.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear v2.xy
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps_sgv constant v8.x, is_front_face
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v4.x
imad r0.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 3, 3, 3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, 0, 1, 1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, v4.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v0.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r4.xyzw, v0.zwzw, l(0.5, 2.0, -1.0, 0.125), r4.xyzw
and r8.x, v8.x, l(6); xor r2.w, r2.w, r8.x
and r8.y, r3.w, l(31)
ld_structured_s r0.xy, r9.w, r8.y, l(4), t1.xyzx
check_access_mapped r3.w, r9.w
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r0.yzw, r8.z, t0.xyzw
  ishl r1.xyz, r2.wwww, r2.xzww
  and r8.w, r1.w, l(1)
  if_z r8.w
    ilt r8.w, cb0[7].z, l(4)
    if_z r8.w
      xor r2.xz, r3.wwww, r2.wwww
      ilt r8.w, r0.w, l(7)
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
      round_ne r8.xyzw, l(7.25, -4.0, 0.3, 2.0)
      ftou r7.xyzw, r8.xyzw
      movc r5.xyz, l(-1, 2, 1, 0x7FFFFFFF), r6.xyzw, r7.xyzw
      round_ne r8.xyzw, r6.xyzw
      ftou r7.xw, r8.xyzw
    endif
    ilt r8.w, r0.z, l(3)
    if_z r8.w
      umax r0.y, r2.xyzw, r3.xxxx
    else
      umax r1.z, r3.xxxx, r2.xyzw
    endif
    mov r12.x, l(0)
    and r12.y, cb0[6].z, l(6)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      ishl r8.z, r12.x, l(4)
      ld_raw r1.xyzw, r8.z, t0.xyzw
      mad r20.xyzw, r7.zzzz, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
      lod r7.xzw, r20.xyxx, t3.xyzw, s0
      lt r7.yz, r5.xyzw, r6.xywz
      lt r4.xyzw, r5.xyzw, r6.xywz
      deriv_rty_fine r5.xyz, r4.wwxw
      eq r8.xyzw, r5.zyxw, r5.xyzw
      and r4.xz, r8.xyzw, r7.xyzw
      ilt r8.w, r3.z, l(7)
      breakc_nz r8.w
      umad r1.yw, r1.xyyx, r1.xyzw, cb0[3].yyyy
      iadd r12.x, r12.x, l(1)
    endloop
  endif
  and r8.y, r1.x, l(252)
  ld_raw_s r3.yz, r9.w, r8.y, t0.zwxw
  check_access_mapped r2.w, r9.w
  umax r2.xyzw, r2.zzzy, r1.yyzy
  mul r7.xyzw, r4.yyyy, l(1.0, 1.0, 1.0, 1.0)
  mad r20.xyzw, r4.xzwy, l(0.1), l(0.015625)
  sample_cl_s r6.xw, null, r20.xyxx, t4.xyzw, s0, l(2.0)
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
