vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 8
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0, 31, 32, 33), l(40, 63, 0x80000000, 1)
movc r1.xyzw, r0.zzzz, l(31, 1, 0xFFFFFFFF, 16), r1.xyzw
movc r1.xyzw, r0.wwww, l(5, 0, 8, 32), r1.xyzw
movc r2.xyzw, r0.yyyy, l(0, 1, 31, 32), l(33, 63, 0, 0x80000000)
movc r2.xyzw, r0.zzzz, l(31, 31, 4, 20), r2.xyzw
movc r2.xyzw, r0.wwww, l(28, 0xFFFFFFFF, 40, 7), r2.xyzw
bfi r3.xyzw, r1.xyzw, r2.xyzw, l(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), l(0, 0, 0, 0)
mov o1.xyzw, r3.xyzw
bfi r3.xyzw, r1.wzyx, r2.yxwz, l(0x12345678, 0xFFFFFFFF, 0xA5A5A5A5, 0x0F0F0F0F), l(0x87654321, 0, 0x5A5A5A5A, 0xF0F0F0F0)
bfi r3.yz, r1.xxww, r2.zzyy, r3.wwxx, r3.xyzw
mov o2.xyzw, r3.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
