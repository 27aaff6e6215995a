gs_4_0
dcl_input v[3][0].xyzw
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output o0.xyzw
dcl_maxout 2
dcl_temps 1
add o0.xyzw, v[2][0].xyzw, v[1][0].xyzw
emit
emit
