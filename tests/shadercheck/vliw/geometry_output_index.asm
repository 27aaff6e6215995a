gs_4_0
dcl_input v[1][0].xyzw
dcl_input vPrim
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_maxout 1
dcl_temps 1
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, l(1, 2, 3, 4)
mov o2.xyzw, l(5, 6, 7, 8)
and r0.x, vPrim, l(1)
mov o[r0.x + 1].xyzw, v[0][0].yxwz
emit
