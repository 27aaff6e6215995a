// Triangle patches whose inside factor is 42 / 3, which may round to either side of 14, and which a comparison with
// 14 that the shader reads as a value leaves on its way's side.
hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_fractional_odd
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_output o4.xyzw
dcl_temps 2
rcp r0.x, l(3.0)
mul r0.x, r0.x, l(42.0)
ge r1.x, r0.x, l(14.0)
and r1.y, r1.x, l(0x3F800000)
mov o0.x, l(2.0)
mov o1.x, l(2.0)
mov o2.x, l(2.0)
mov o3.x, r0.x
mov o4.xyzw, r1.yyyy
ret
