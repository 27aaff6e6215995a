gs_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_input v[3][0].xyzw; dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology linestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_maxout 3
dcl_temps 9
mov r1.x, icb[2].wwww
ishr r8.xyzw, r1.xyzw, l(0, 2, 20, 28)
itof r7.x, r8.xyzw
mov r0.xyzw, icb[1].wzyx
mov r1.y, icb[3].w
ushr r2.x, r0.x, l(32)
ishl r2.y, r1.y, l(0)
ishl r2.z, r0.y, l(64)
ishr r2.w, r0.z, l(0)
itof r3.xyzw, r2.xyzw
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, r2.xyzw
mov o2.xyzw, r3.xyzw
mov o3.xyzw, r7.xyzw
emit_then_cut
