// Clip distances and a cull distance in one register of the domain stage.
ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xy, clip_distance
dcl_output_siv o1.z, cull_distance
dcl_temps 1
mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx
mad r0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw
mad o0.xyzw, vicp[2][0].xyzw, vDomain.zzzz, r0.xyzw
add o1.xyz, vDomain.xyzx, l(-0.25, 0.5, -0.5, 0)
ret
