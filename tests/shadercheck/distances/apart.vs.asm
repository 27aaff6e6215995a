// Clip and cull distances over two registers of the vertex stage: clip distances and a cull distance share the first,
// clip distances fill the second.
vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xyz, clip_distance
dcl_output_siv o1.w, cull_distance
dcl_output_siv o2.xy, clip_distance
dcl_output o3.xyzw
mov o0.xyzw, v0.xyzw
add o1.xyzw, v1.xyzw, l(1.0, -2.0, 0.5, 3.0)
mul o2.xy, v1.wzww, v0.xyxx
mov o3.xyzw, v0.yxwz
ret
