// Each vertex of each triangle as a point with a clip distance: the second's -0.5, which clips it, the others' a sine
// less itself, 0 on the GPU but within Direct3D's freedom of the sine maybe negative, so whether they are clipped is
// open until the words that the draw streams out decide it.
gs_5_0
dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output_siv o3.x, clip_distance
dcl_maxout 3
dcl_temps 1
sincos r0.x, null, v[0][1].x
add r0.x, r0.x, -r0.x
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, v[0][1].xyzw
mov o2.xyzw, l(1, 2, 3, 4)
mov o3.x, r0.x
emit
mov o0.xyzw, v[1][0].xyzw
mov o1.xyzw, v[1][1].xyzw
mov o2.xyzw, l(5, 6, 7, 8)
mov o3.x, l(-0.5)
emit
mov o0.xyzw, v[2][0].xyzw
mov o1.xyzw, v[2][1].xyzw
mov o2.xyzw, l(9, 10, 11, 12)
mov o3.x, r0.x
emit
ret
