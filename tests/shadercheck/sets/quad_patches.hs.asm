// Quad patches of four control points, divided by fractional odd factors: 3.5 on the edges and 2.5 inside, and the
// first edge 5 in every other patch. The control points pass through, and a patch constant averages two of them.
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
and r0.x, vPrim, l(1)
movc o0.x, r0.x, l(5.0), l(3.5)
mov o1.x, l(3.5)
mov o2.x, l(3.5)
mov o3.x, l(3.5)
ret
hs_fork_phase
dcl_output_siv o4.x, finalQuadUInsideTessFactor
dcl_output_siv o5.x, finalQuadVInsideTessFactor
mov o4.x, l(2.5)
mov o5.x, l(2.5)
ret
hs_fork_phase
dcl_input vicp[4][1].xyzw
dcl_output o6.xyzw
dcl_temps 1
add r0.xyzw, vicp[0][1].xyzw, vicp[3][1].xyzw
mul o6.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)
ret
