// The triangles of depth_grid.vs.asm, each vertex moved across by half the sine of its row: Direct3D's freedom of the
// sine leaves open where some vertices snap, which the words that the draw streams out decide.
vs_5_0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
and r0.xy, r0.xyxx, l(7, 7, 0, 0)
utof r1.xy, r0.xyxx
mad r0.zw, r1.xxxy, l(0, 0, 0.27, 0.25), l(0, 0, -0.95, -0.9)
sincos r1.z, null, r1.y
mad o0.x, r1.z, l(0.5), r0.z
mov o0.y, r0.w
mad o0.z, r1.x, l(0.125), l(0.0625)
mov o0.w, l(1.0)
mad o1.xyzw, r1.xyxy, l(0.25, 0.125, -0.2, 0.5), l(-0.5, 0, 1.0, 0.25)
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
mov o2.xyzw, r0.xyzw
ret
