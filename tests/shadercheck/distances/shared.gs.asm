// Clip distances and a cull distance in one register of the geometry stage's vertices: its copy shader exports the
// register once, and must enable the clip distances and the cull distance each by its own components.
gs_5_0
dcl_input v[3][0].xyzw
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xy, clip_distance
dcl_output_siv o1.z, cull_distance
dcl_output o2.xyzw
dcl_maxout 2
dcl_temps 1
mov o0.xyzw, v[0][0].xyzw
add o1.xy, v[1][1].xyxx, l(0.5, -1.0, 0, 0)
mul o1.z, v[2][1].z, l(3.0)
mov o2.xyzw, v[2][0].yxwz
emit
add r0.xyzw, v[1][0].xyzw, v[2][0].xyzw
mov o0.xyzw, r0.xyzw
mov o1.xyz, v[0][1].zxyz
mov o2.xyzw, v[0][1].wzyx
emit
ret
