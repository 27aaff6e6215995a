// Triangle patches whose edge and inside factors are 2 or 3 as the patch's ID is even or odd.
hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_input vPrim
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_temps 1
and r0.x, vPrim, l(1)
if_nz r0.x
mov r0.y, l(3.0)
else
mov r0.y, l(2.0)
endif
mov o0.x, r0.y
mov o1.x, l(2.0)
mov o2.x, r0.y
mov o3.x, r0.y
ret
