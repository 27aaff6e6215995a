// Each triangle's outline as a strip of lines back to its first corner, its second corner before the near depth
// plane (and at w 2) and its third past the far one, so that the depth planes cut each line; the inputs as in
// line_loops.gs.asm.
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
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, v[0][1].xyzw
mul o2.xyzw, v[0][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[0][2].xyzw
emit
mul r0.xyzw, v[1][0].xyzw, l(2.0, 2.0, 2.0, 2.0)
mov o0.xyw, r0.xyxw
mov o0.z, l(-0.75)
mov o1.xyzw, v[1][1].xyzw
mul o2.xyzw, v[1][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[1][2].xyzw
emit
mov o0.xyw, v[2][0].xyxw
mov o0.z, l(1.625)
mov o1.xyzw, v[2][1].xyzw
mul o2.xyzw, v[2][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[2][2].xyzw
emit
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, v[0][1].xyzw
mul o2.xyzw, v[0][1].wzyx, l(2.0, 2.0, 2.0, 2.0)
mov o3.xyzw, v[0][2].xyzw
emit_then_cut
ret
