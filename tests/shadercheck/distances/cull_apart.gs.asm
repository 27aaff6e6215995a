// Clip distances in one register of the geometry stage's vertices and cull distances in the next.
gs_5_0
dcl_input v[3][0].xyzw
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xy, clip_distance
dcl_output_siv o2.xyz, cull_distance
dcl_maxout 1
mov o0.xyzw, v[2][0].xyzw
mov o1.xy, v[1][1].zwzz
mul o2.xyz, v[0][1].xyzx, l(2.0, 3.0, -1.0, 0)
emit
ret
