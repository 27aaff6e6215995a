// The triangles of depth_grid.vs.asm with a cull distance of a sine less itself: 0 on the GPU, but within Direct3D's
// freedom of the sine it may be negative at every vertex, so whether a triangle is culled is open until the words
// that the draw streams out decide it.
vs_5_0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output_siv o3.x, cull_distance
dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
and r0.xy, r0.xyxx, l(7, 7, 0, 0)
utof r1.xy, r0.xyxx
mad o0.xy, r1.xyxy, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
mad o0.z, r1.x, l(0.125), l(0.0625)
mov o0.w, l(1.0)
sincos r1.z, null, r1.y
add o3.x, r1.z, -r1.z
mad o1.xyzw, r1.xyxy, l(0.25, 0.125, -0.2, 0.5), l(-0.5, 0, 1.0, 0.25)
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
mov o2.xyzw, r0.xyzw
ret
