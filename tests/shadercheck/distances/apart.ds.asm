// Clip and cull distances over two registers of the domain stage: clip distances and a cull distance share the first,
// clip distances fill the second.
ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xyz, clip_distance
dcl_output_siv o1.w, cull_distance
dcl_output_siv o2.xy, clip_distance
dcl_temps 1
mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx
mad o0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw
add o1.xyzw, vDomain.xyzx, l(-0.25, 0.5, -0.5, 1.0)
mul o2.xy, vicp[2][0].xyxx, vDomain.zxzz
ret
