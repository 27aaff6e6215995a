hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed
hs_fork_phase
dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_indexrange o8.xyzw 2
dcl_temps 11
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(2, 9, -1, -2), cb0[0].xyzw
and r8.y, r0.y, l(3)
mov r2.xyzw, cb0[2].xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  iadd r1.xy, icb[r8.y + 0].wwww, r2.ywxy
  uge r10.z, r10.x, l(2)
  breakc_nz r10.z
  countbits r1.xyzw, r0.yxwz
endloop
mov o[r9.x + 8].xyzw, r1.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 1; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3
ret
hs_fork_phase
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim
ret
