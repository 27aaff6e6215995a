gs_4_0
dcl_input v[6][0].xyzw
dcl_input v[6][2].xyzw
dcl_input vPrim
dcl_inputprimitive triangleadj
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_maxout 2
dcl_temps 2
and r0.x, vPrim, l(3)
mov o0.xyzw, v[r0.x + 2][0].xyzw
mov o1.xyzw, v[r0.x + 1][2].wzyx
emit
umin r0.y, r0.x, l(1)
add o0.xyzw, v[r0.y + 4][0].xyzw, v[5][2].xyzw
mov o1.xyzw, v[r0.x][2].xyzw
emit
