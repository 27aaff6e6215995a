// The triangles of depth_grid.vs.asm, every second one into the second slice of the targets by its render-target array
// index.
vs_5_0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output_siv o3.x, rendertarget_array_index
dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
and r0.xy, r0.xyxx, l(7, 7, 0, 0)
utof r1.xy, r0.xyxx
mad o0.xy, r1.xyxy, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
mad o0.z, r1.x, l(0.125), l(0.0625)
mov o0.w, l(1.0)
mad o1.xyzw, r1.xyxy, l(0.25, 0.125, -0.2, 0.5), l(-0.5, 0, 1.0, 0.25)
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
mov o2.xyzw, r0.xyzw
udiv r0.x, null, v2.x, l(3)
and o3.x, r0.x, l(1)
ret
