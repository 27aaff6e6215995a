vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 4
imad r0.xyzw, v2.xxxx, l(0x10000001, -3, 0x01000000, 7), l(-1, 0x80000000, 0x7FFFFFFF, -2)
ibfe r1.xyzw, l(31, 17, 20, 8), l(15, 15, 16, 24), r0.xyzw
ibfe r2.xyzw, l(16, 8, 0, 63), l(16, 4, 12, 33), r0.yxwz
ubfe r3.xyzw, l(31, 17, 20, 8), l(15, 15, 16, 24), r0.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
mov o1.xyzw, r1.xyzw
mov o2.xyzw, r2.xyzw
mov o3.xyzw, r3.xyzw
ret
