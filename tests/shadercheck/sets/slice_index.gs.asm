// Each triangle passed on, those of odd primitive IDs into slice 1 of the targets, and the others into slice 0.
gs_5_0
dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][1].xyzw
dcl_input v[3][2].xyzw
dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output_sgv o3.x, primitive_id
dcl_output_siv o5.x, rendertarget_array_index
dcl_output_siv o6.x, viewport_array_index
dcl_output_siv o7.xy, clip_distance
dcl_output_siv o7.z, cull_distance
dcl_maxout 3
dcl_temps 2
and r0.x, vPrim, l(1)
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, v[0][1].xyzw
mov o2.xyzw, v[0][2].xyzw
mov o3.x, vPrim
mov o5.x, r0.x
mov o6.x, l(0)
mov o7.xyz, l(1.0, 1.0, 1.0, 0)
emit
mov o0.xyzw, v[1][0].xyzw
mov o1.xyzw, v[1][1].xyzw
mov o2.xyzw, v[1][2].xyzw
mov o3.x, vPrim
mov o5.x, r0.x
mov o6.x, l(0)
mov o7.xyz, l(1.0, 1.0, 1.0, 0)
emit
mov o0.xyzw, v[2][0].xyzw
mov o1.xyzw, v[2][1].xyzw
mov o2.xyzw, v[2][2].xyzw
mov o3.x, vPrim
mov o5.x, r0.x
mov o6.x, l(0)
mov o7.xyz, l(1.0, 1.0, 1.0, 0)
emit
ret
