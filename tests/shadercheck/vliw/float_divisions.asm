vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 4
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(1.0, -1.0, 0, 0x80000000), l(3.0, 7.0, 0x7F800000, 0xFF800000)
movc r1.xyzw, r0.zzzz, l(0x7FC00000, 0x00400000, 0x7F7FFFFF, 0x00800000), r1.xyzw
movc r1.xyzw, r0.wwww, l(6.0, -0.5, 0x3F800001, 1e-30), r1.xyzw
movc r2.xyzw, r0.yyyy, l(0, 0x80000000, 0, 3.0), l(3.0, -7.0, 0x7F800000, 2.0)
movc r2.xyzw, r0.zzzz, l(1.0, 0x00000001, 0x00800000, 0x7F7FFFFF), r2.xyzw
movc r2.xyzw, r0.wwww, l(3.0, 0x7FC00000, 0.1, 1e30), r2.xyzw
div r3.xyzw, r1.xyzw, r2.xyzw
mov o1.xyzw, r3.xyzw
div r3.xyzw, -r1.wzyx, |r2.xyzw|
mov o2.xyzw, r3.xyzw
div_sat r3.xyzw, r1.xyzw, l(3.0, -2.0, 0.25, 0)
mov o3.xyzw, r3.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
