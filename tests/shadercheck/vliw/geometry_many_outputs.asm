gs_4_0
dcl_input v[2][0].xyzw
dcl_input v[2][1].xyzw
dcl_input v[2][5].xyzw
dcl_inputprimitive line
dcl_outputtopology pointlist
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output_siv o5.xyzw, position
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output o8.xyzw
dcl_output o9.xyzw
dcl_output o10.xyzw
dcl_output o11.xz
dcl_maxout 2
dcl_temps 2
add r0.xyzw, v[0][1].xyzw, v[1][1].xyzw
mov o0.xyzw, r0.xyzw
mul o1.xyzw, r0.xyzw, l(2, 2, 2, 2)
mov o2.xyzw, v[0][5].xyzw
mov o3.xyzw, v[1][5].xyzw
add o4.xyzw, v[0][0].xyzw, l(1, 1, 1, 1)
mov o5.xyzw, v[0][0].xyzw
mov o6.xyzw, r0.yzwx
mov o7.xyzw, r0.zwxy
mov o8.xyzw, v[1][0].xyzw
mov o9.xyzw, l(1, 2, 3, 4)
mov o10.xyzw, v[0][1].xxxx
mov o11.xz, v[1][1].yw
emit
mov o5.xyzw, v[1][0].xyzw
mov o0.xyzw, v[1][5].xyzw
mov o11.xz, v[0][5].xz
emit
