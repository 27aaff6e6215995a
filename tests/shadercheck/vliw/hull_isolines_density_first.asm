hs_5_0
hs_decls
dcl_input_control_point_count 2
dcl_output_control_point_count 2
dcl_tessellator_domain domain_isoline
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_line
dcl_hs_max_tessfactor l(32.0)
hs_fork_phase
dcl_input vPrim
dcl_input vicp[2][0].xyzw
dcl_output_siv o0.x, finalLineDensityTessFactor
dcl_temps 1
utof r0.x, vPrim
add o0.x, |vicp[0][0].x|, r0.x
ret
hs_fork_phase
dcl_input vicp[2][0].xyzw
dcl_output_siv o1.x, finalLineDetailTessFactor
add o1.x, |vicp[1][0].y|, l(2.0)
ret
