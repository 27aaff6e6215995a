// Pairs of triangles over the target within the depth planes, at a w of 1 to 2 that differs at each corner, each pair
// moved a little from the one before, with two clip distances and two cull distances for the geometry shader in o3.
// The first clip distance cuts each triangle along a line that moves and turns from pair to pair, the second near
// the top of the target. The first cull distance is negative at every corner of the first triangle of every other
// pair, and at none, one or two corners of the others; the second at every corner of the sixteenth and last triangle
// alone. Floats and integers of the vertex for the pixel shader.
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
and r2.x, r0.w, l(1)
utof r0.w, r0.w
mov r1.xyzw, icb[r0.z + 0].xyzw
mad r1.xy, r0.wwww, l(0.0625, -0.03125, 0, 0), r1.xyxx
mul o0.xyz, r1.xyzx, r1.wwww
mov o0.w, r1.w
mad o1.xyzw, r1.xyxy, l(2.0, 1.5, -0.5, 3.0), r0.wwww
mad r2.y, r0.w, l(0.25), l(0.5)
mad r2.y, r1.y, r2.y, r1.x
mad o3.x, r0.w, l(-0.125), r2.y
add o3.y, -r1.y, l(0.85)
uge r2.y, r0.z, l(3)
and r2.y, r2.y, r2.x
movc r2.z, r2.y, l(1.0), l(-1.0)
movc o3.z, r2.x, r2.z, r1.y
ieq r2.w, r0.x, l(15)
movc o3.w, r2.w, l(-0.5), l(0.5)
imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9)
mov o2.xyzw, r0.xyzw
ret
