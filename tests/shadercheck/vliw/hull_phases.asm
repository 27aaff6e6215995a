hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_control_point_phase
dcl_input vOutputControlPointID
dcl_input vPrim
dcl_input vicp[3][0].xyzw
dcl_input vicp[3][1].xy
dcl_output o0.xyzw
dcl_output o1.xy
dcl_temps 2
mov r0.x, vOutputControlPointID
mul r1.xyzw, vicp[r0.x + 0][0].xyzw, l(-3.0, 0.5, 7.0, 2.0)
mov o0.xyzw, r1.xyzw
utof r0.y, vPrim
add o1.xy, vicp[r0.x + 0][1].xyxx, r0.yyyy
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 3
dcl_input vForkInstanceID
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_temps 1
dcl_indexrange o0.x 3
mov r0.x, vForkInstanceID
utof r0.y, r0.x
add o[r0.x + 0].x, |vocp[r0.x + 0][0].x|, r0.y
ret
hs_fork_phase
dcl_input vPrim
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_temps 1
utof r0.x, vPrim
add o3.x, r0.x, l(1.5)
ret
hs_join_phase
dcl_hs_join_phase_instance_count 2
dcl_input vJoinInstanceID
dcl_input vpc0.x
dcl_input vpc3.x
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_temps 1
dcl_indexrange o4.xyzw 2
mov r0.x, vJoinInstanceID
iadd r0.y, r0.x, l(7)
mov o[r0.x + 4].xyzw, vpc0.xxxx
mov o[r0.x + 4].y, r0.y
mov o[r0.x + 4].z, vpc3.x
ret
