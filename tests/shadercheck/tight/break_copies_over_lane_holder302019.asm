ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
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
imad r0.xyzw, r9.xxxx, l(5, 2, 5, 9), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(7, -2, 14, 19), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, -2, 11, -1), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
iadd r3.x, r3.x, vPrim
add r4.xyzw, r6.xzwz, r7.xwzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  and r8.y, r0.w, l(252)
  ld_raw r3.xyz, r8.y, t0.yxyx
  ld r6.x, r8.xyzw, t3.xyzw
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  if_nz r8.w
    eq r6.xzw, r7.xyyy, r4.xyxy
  endif
  ilt r8.w, r1.w, l(2)
  breakc_z r8.w
  ishr r8.xyzw, r2.zyyw, l(0, 2, 20, 28)
  itof r7.xyzw, r8.wzxy
  and r8.x, r2.z, l(1)
  mov r0.yz, x0[r8.x + 2].xwyz
  or r1.x, r3.zyxy, r1.zzww
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
