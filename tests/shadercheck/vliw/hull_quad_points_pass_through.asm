// Four control points that pass through, without a control-point phase, and factors that differ from patch to patch:
// such a patch keeps the outputs of one point, so its factors lie among those of the other patches.
hs_5_0
hs_decls
dcl_input_control_point_count 4
dcl_output_control_point_count 4
dcl_tessellator_domain domain_quad
dcl_tessellator_partitioning partitioning_fractional_odd
dcl_tessellator_output_primitive output_triangle_ccw
dcl_hs_max_tessfactor l(64.0)
hs_fork_phase
dcl_input vPrim
dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor
dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor
dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
dcl_temps 1
utof r0.x, vPrim
add o0.x, r0.x, l(1.0)
add o1.x, r0.x, l(2.0)
add o2.x, r0.x, l(3.0)
add o3.x, r0.x, l(4.0)
ret
hs_fork_phase
dcl_input vPrim
dcl_output_siv o4.x, finalQuadUInsideTessFactor
dcl_output_siv o5.x, finalQuadVInsideTessFactor
dcl_temps 1
utof r0.x, vPrim
add o4.x, r0.x, l(5.0)
add o5.x, r0.x, l(6.0)
ret
