// Isoline patches of two control points: two lines of each patch, each cut into as many segments as the patch's ID
// is even or odd, 2 or 3.
hs_5_0
hs_decls
dcl_input_control_point_count 2
dcl_output_control_point_count 2
dcl_tessellator_domain domain_isoline
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_line
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_input vPrim
dcl_output_siv o0.x, finalLineDensityTessFactor
dcl_output_siv o1.x, finalLineDetailTessFactor
dcl_temps 1
and r0.x, vPrim, l(1)
if_nz r0.x
mov r0.y, l(3.0)
else
mov r0.y, l(2.0)
endif
mov o0.x, l(2.0)
mov o1.x, r0.y
ret
