gs_5_0
dcl_input v[3][0].xyzw
dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.y, rendertarget_array_index
dcl_output_siv o1.z, viewport_array_index
dcl_output o3.xyzw
dcl_maxout 1
mov o0.xyzw, v[0][0].xyzw
and o1.y, vPrim, l(7)
ushr o1.z, vPrim, l(2)
mov o3.xyzw, v[2][0].xyzw
emit
