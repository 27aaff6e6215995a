gs_4_0
dcl_input v[1][0].xyzw
dcl_input v[1][1].xyzw
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_maxout 1
dcl_temps 3
add r0.xyzw, v[0][0].xyzw, v[0][1].xyzw
mul r1.xyzw, v[0][0].xyzw, v[0][1].xyzw
or r0.y, r1.x, l(1)
ftoi r2.xyzw, r1.xyzw
itof r2.xyzw, r2.xyzw
mov o0.xyzw, r0.xyzw
mov o1.xyzw, r1.xyzw
mov o2.xyzw, r2.xyzw
emit
