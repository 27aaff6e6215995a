// Every patch culled by a first edge factor of 0: the tessellator makes no points of it, and nothing streams out.
hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_output o4.xyzw
mov o0.x, l(0.0)
mov o1.x, l(2.0)
mov o2.x, l(3.0)
mov o3.x, l(2.0)
mov o4.xyzw, vicp[1][0].xyzw
ret
