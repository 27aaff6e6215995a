// Triangle patches whose first patch constant, in the register before the factors, is 0: only the edge factors say
// whether a patch is culled.
hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_output o0.xyzw
dcl_output_siv o1.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o4.x, finalTriInsideTessFactor
mov o0.xyzw, l(0, 1.0, 2.0, 3.0)
mov o1.x, l(2.0)
mov o2.x, l(2.0)
mov o3.x, l(2.0)
mov o4.x, l(2.0)
ret
