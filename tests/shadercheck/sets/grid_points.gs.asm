// Each triangle's corners drawn as points of one pixel, with the vertices' floats and integers; each corner's position
// is scaled so that its w differs and its place on the screen does not.
gs_5_0
dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][1].xyzw
dcl_input v[3][2].xyzw
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_maxout 3
mul o0.xyzw, v[0][0].xyzw, l(1.5, 1.5, 1.5, 1.5)
mov o1.xyzw, v[0][1].xyzw
mov o2.xyzw, v[0][2].xyzw
emit
mul o0.xyzw, v[1][0].xyzw, l(2.0, 2.0, 2.0, 2.0)
mov o1.xyzw, v[1][1].xyzw
mov o2.xyzw, v[1][2].xyzw
emit
mul o0.xyzw, v[2][0].xyzw, l(0.75, 0.75, 0.75, 0.75)
mov o1.xyzw, v[2][1].xyzw
mov o2.xyzw, v[2][2].xyzw
emit
ret
