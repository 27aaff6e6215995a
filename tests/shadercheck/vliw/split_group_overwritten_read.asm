ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texturecube (float,float,float,float) t7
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
imad r0.xyzw, r9.xxxx, l(16, 9, 10, 15), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, 1, 9, -2), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 31, -1, -4), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
mov r10.x, l(0)
and r10.y, cb0[6].y, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  f32tof16 r4.yzw, l(7.25, 7.25, 7.25, 7.25)
  and r8.z, r2.y, l(252)
  ld_raw_s r3.yw, r9.w, r8.z, t0.xyzw
  check_access_mapped r0.w, r9.w
  iadd r10.x, r10.x, l(1)
endloop
add r4.y, l(7.25, -1.0, 1.0, 2.0), |r5.xyww|
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
