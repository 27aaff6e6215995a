gs_5_0
dcl_input v[3][0].xyzw
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_stream m1
dcl_outputtopology pointlist
dcl_output o2.xyzw
dcl_maxout 4
dcl_temps 1
mov o0.xyzw, v[0][0].xyzw
add o1.xyzw, v[0][1].xyzw, l(1, 2, 3, 4)
mov o2.xyzw, v[1][1].xyzw
emit_stream m0
emit_stream m1
mov o0.xyzw, v[1][0].xyzw
mul o1.xyzw, v[1][1].xyzw, v[2][1].xyzw
emit_stream m0
cut_stream m1
mov o0.xyzw, v[2][0].xyzw
mov o1.xyzw, v[2][1].yxwz
emit_then_cut_stream m0
