// Triangles over the vertex ID's grid whose first attribute is 2^-126 at every vertex, the least normal float.
vs_5_0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
and r0.xy, r0.xyxx, l(7, 7, 0, 0)
utof r1.xy, r0.xyxy
mad o0.xy, r1.xyxy, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, l(0x00800000, 0x00800000, 0x00800000, 0x00800000)
mov o2.xyzw, r1.xyxy
ret
