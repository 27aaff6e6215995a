// Control points on a grid of the vertex ID, exact so that each triangle's coverage is certain; a float and four
// integers of the vertex ID.
vs_5_0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o4.xyzw
dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
and r0.xy, r0.xyxx, l(7, 7, 0, 0)
utof r1.xy, r0.xyxx
mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, r1.xyxy
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
and r1.x, v2.x, l(8)
if_nz r1.x
iadd r0.xyzw, r0.xyzw, l(16, 16, 16, 16)
endif
mov o4.xyzw, r0.xyzw
ret
