// Clip and cull distances over two registers of the geometry stage's vertices: a register that clip distances and a
// cull distance share, then one of clip distances, which the second distance vector carries.
gs_5_0
dcl_input v[3][0].xyzw
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xyz, clip_distance
dcl_output_siv o1.w, cull_distance
dcl_output_siv o2.xy, clip_distance
dcl_output o3.xyzw
dcl_maxout 1
mov o0.xyzw, v[1][0].xyzw
add o1.xyzw, v[0][1].xyzw, l(1.0, -2.0, 0.5, 3.0)
mul o2.xy, v[2][1].wzww, v[0][0].xyxx
mov o3.xyzw, v[2][0].yxwz
emit
ret
