ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vPrim
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o2.x, rendertarget_array_index
dcl_output_siv o2.y, viewport_array_index
dcl_temps 1
mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx
mad o0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw
and o2.x, vPrim, l(3)
ushr o2.y, vPrim, l(1)
ret
