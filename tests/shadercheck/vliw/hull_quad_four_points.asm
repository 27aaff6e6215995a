hs_5_0
hs_decls
dcl_input_control_point_count 4
dcl_output_control_point_count 4
dcl_tessellator_domain domain_quad
dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_ccw
dcl_hs_max_tessfactor l(16.0)
hs_control_point_phase
dcl_input vOutputControlPointID
dcl_input vicp[4][0].xyzw
dcl_output o0.xyzw
dcl_temps 2
iadd r0.x, vOutputControlPointID, l(1)
and r0.x, r0.x, l(3)
add r1.xyzw, vicp[vOutputControlPointID + 0][0].xyzw, vicp[r0.x + 0][0].wzyx
mov o0.xyzw, r1.xyzw
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 4
dcl_input vForkInstanceID
dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor
dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor
dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
dcl_temps 1
dcl_indexrange o0.x 4
mov r0.x, vForkInstanceID
utof r0.y, r0.x
mad o[r0.x + 0].x, r0.y, l(2.0), |vocp[r0.x + 0][0].y|
ret
hs_fork_phase
dcl_output_siv o4.x, finalQuadUInsideTessFactor
dcl_output_siv o5.x, finalQuadVInsideTessFactor
max o4.x, |vocp[0][0].z|, l(1.0)
min o5.x, |vocp[3][0].w|, l(8.0)
ret
