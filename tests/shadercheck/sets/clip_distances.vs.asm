// Pairs of triangles over the target within the depth planes, at a w of 1 to 2 that differs at each corner, which
// two clip distances cut: the first along a line that moves and turns from pair to pair, the second near the top of
// the target, where it is negative at a corner of the first triangle of each pair alone. Floats and integers of the
// vertex for the pixel shader; the distances, and cull distances that cull nothing, for the geometry shader.
vs_5_0
dcl_immediateConstantBuffer { {-0.9, 0.9, 0.25, 1.0}, {0.9, 0.9, 0.75, 1.5}, {-0.9, -0.9, 0.5, 2.0}, {0.9, 0.8, 0.5, 1.0}, {0.9, -0.9, 0.25, 1.25}, {-0.9, -0.9, 0.75, 2.0} }
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 3
udiv r0.x, r0.y, v2.x, l(3)
and r0.z, r0.x, l(1)
imad r0.z, r0.z, l(3), r0.y
ushr r0.w, r0.x, l(1)
utof r0.w, r0.w
mov r1.xyzw, icb[r0.z + 0].xyzw
mad r1.xy, r0.wwww, l(0.0625, -0.03125, 0, 0), r1.xyxx
mul o0.xyz, r1.xyzx, r1.wwww
mov o0.w, r1.w
mad o1.xyzw, r1.xyxy, l(2.0, 1.5, -0.5, 3.0), r0.wwww
mad r2.x, r0.w, l(0.25), l(0.5)
mad r2.x, r1.y, r2.x, r1.x
mad o3.x, r0.w, l(-0.125), r2.x
add o3.y, -r1.y, l(0.85)
mov o3.zw, l(0, 0, 1.0, 1.0)
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
mov o2.xyzw, r0.xyzw
ret
