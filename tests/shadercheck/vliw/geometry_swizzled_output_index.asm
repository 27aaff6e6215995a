gs_4_0
dcl_input_siv v[1][0].xyzw, position
dcl_input v[1][1].xyzw
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o2.xyzw, position
dcl_output o1.xyzw
dcl_output o0.xyzw
dcl_indexrange o0.xyzw 2
dcl_temps 2
dcl_maxout 1
mov r0.xyzw, v[0][1].xyzw
ge r1.z, v[0][1].x, l(0.5)
and r1.z, r1.z, l(1)
mov o2.xyzw, v[0][0].xyzw
mov o1.xyzw, l(0,0,0,0)
mov o0.xyzw, l(0,0,0,0)
mov o[r1.z + 0].xyzw, r0.xyzw
emit
ret
