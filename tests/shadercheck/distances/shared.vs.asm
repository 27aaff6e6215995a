// Clip distances and a cull distance in one register of the vertex stage.
vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xy, clip_distance
dcl_output_siv o1.z, cull_distance
dcl_output o2.xyzw
mov o0.xyzw, v0.xyzw
add o1.xy, v1.xyxx, l(0.5, -1.0, 0, 0)
mul o1.z, v1.z, l(3.0)
mov o2.xyzw, v1.wzyx
ret
