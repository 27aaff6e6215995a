// Each triangle passed on with the system values that a pixel shader reads of it: the primitive ID past 7, array
// indexes of 0, clip distances of each vertex's floats that keep the whole triangle, and a cull distance of the
// primitive ID that culls none.
gs_5_0
dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][1].xyzw
dcl_input v[3][2].xyzw
dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output_sgv o3.x, primitive_id
dcl_output_siv o5.x, rendertarget_array_index
dcl_output_siv o6.x, viewport_array_index
dcl_output_siv o7.xy, clip_distance
dcl_output_siv o7.z, cull_distance
dcl_maxout 3
dcl_temps 2
iadd r0.x, vPrim, l(7)
utof r0.y, vPrim
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, v[0][1].xyzw
mov o2.xyzw, v[0][2].xyzw
mov o3.x, r0.x
mov o5.x, l(0)
mov o6.x, l(0)
add o7.x, |v[0][1].x|, l(0.5)
mul o7.y, v[0][1].y, v[0][1].y
mov o7.z, r0.y
emit
mov o0.xyzw, v[1][0].xyzw
mov o1.xyzw, v[1][1].xyzw
mov o2.xyzw, v[1][2].xyzw
mov o3.x, r0.x
mov o5.x, l(0)
mov o6.x, l(0)
add o7.x, |v[1][1].x|, l(0.5)
mul o7.y, v[1][1].y, v[1][1].y
mov o7.z, r0.y
emit
mov o0.xyzw, v[2][0].xyzw
mov o1.xyzw, v[2][1].xyzw
mov o2.xyzw, v[2][2].xyzw
mov o3.x, r0.x
mov o5.x, l(0)
mov o6.x, l(0)
add o7.x, |v[2][1].x|, l(0.5)
mul o7.y, v[2][1].y, v[2][1].y
mov o7.z, r0.y
emit
ret
