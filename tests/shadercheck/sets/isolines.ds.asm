// The position along the patch's two control points, each isoline moved down and to the right by its place, and
// floats of the domain point beside the first control point's integers.
ds_5_0
dcl_input_control_point_count 2
dcl_tessellator_domain domain_isoline
dcl_input vDomain.xy
dcl_input vicp[2][0].xyzw
dcl_input vicp[2][1].xyzw
dcl_input vicp[2][4].xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o4.xyzw
dcl_temps 1
add r0.xyzw, vicp[1][0].xyzw, -vicp[0][0].xyzw
mad r0.xyzw, vDomain.xxxx, r0.xyzw, vicp[0][0].xyzw
mad o0.xy, vDomain.yyyy, l(0.5, -0.375, 0, 0), r0.xyxx
mov o0.zw, r0.zzzw
mad o1.xyzw, vDomain.xyxy, l(1.0, 2.0, 3.0, 4.0), vicp[0][1].xyzw
mov o4.xyzw, vicp[0][4].xyzw
ret
