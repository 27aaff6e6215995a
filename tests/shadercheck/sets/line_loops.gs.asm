// Each triangle's outline as a strip of lines back to its first corner, each corner's position scaled by a w of its
// own so that the lines' inputs weigh perspective: its floats, the same over the screen, and its integers.
gs_5_0
dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][1].xyzw
dcl_input v[3][2].xyzw
dcl_inputprimitive triangle
dcl_outputtopology linestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_maxout 4
dcl_temps 1
mul o0.xyzw, v[0][0].xyzw, l(1.5, 1.5, 1.5, 1.5)
mov o1.xyzw, v[0][1].xyzw
mul o2.xyzw, v[0][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[0][2].xyzw
emit
mul o0.xyzw, v[1][0].xyzw, l(3.0, 3.0, 3.0, 3.0)
mov o1.xyzw, v[1][1].xyzw
mul o2.xyzw, v[1][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[1][2].xyzw
emit
mov o0.xyzw, v[2][0].xyzw
mov o1.xyzw, v[2][1].xyzw
mul o2.xyzw, v[2][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[2][2].xyzw
emit
mul o0.xyzw, v[0][0].xyzw, l(1.5, 1.5, 1.5, 1.5)
mov o1.xyzw, v[0][1].xyzw
mul o2.xyzw, v[0][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[0][2].xyzw
emit_then_cut
ret
