// Clip distances beside a render-target array index: the misc vector carries the index, and the distance vectors
// follow it. The VLIW vertex stage once exported its first distance vector into the misc vector's place.
vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.x, rendertarget_array_index
dcl_output_siv o2.xy, clip_distance
dcl_output_siv o3.xyzw, cull_distance
dcl_output o4.xyzw
mov o0.xyzw, v0.xyzw
ftou o1.x, v1.x
add o2.xy, v1.xyxx, l(0.5, -1.0, 0, 0)
mul o3.xyzw, v0.wzyx, l(2.0, -3.0, 0.25, 1.0)
mov o4.xyzw, v1.wzyx
ret
