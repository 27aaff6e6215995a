vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 5
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0, 0x01010101, 0x80000001, 0xFF00FF00), l(0x00FF0080, 0x7F807F80, 0xFFFFFFFF, 0x00010000)
movc r1.xyzw, r0.zzzz, l(0x80808080, 0x7F7F7F7F, 0x00000100, 0x01000000), r1.xyzw
movc r1.xyzw, r0.wwww, l(0x000000FF, 0xFF000000, 0x12345678, 0x00FF00FF), r1.xyzw
movc r2.xyzw, r0.yyyy, l(0xFFFFFFFF, 0x02FF0300, 0x7F7F7F7F, 0x00FFFFFF), l(0xFFFFFFFF, 0x00000000, 0x01020304, 0xFFFFFFFF)
movc r2.xyzw, r0.zzzz, l(0x00000000, 0xFFFFFFFF, 0xFFFF00FF, 0x80FF0000), r2.xyzw
movc r2.xyzw, r0.wwww, l(0x00000001, 0x00FFFFFF, 0x87654321, 0xFFFFFFFF), r2.xyzw
movc r3.xyzw, r0.yyyy, l(0, 7, 0xFFFFFFFF, 0x7FFFFFFF), l(0xFFFFFC00, 100, 0x80000000, 1)
movc r3.xyzw, r0.zzzz, l(0xFFFFFFFE, 0, 0x00000005, 0xFFFFFFF0), r3.xyzw
msad r4.xyzw, r1.xyzw, r2.xyzw, r3.xyzw
mov o1.xyzw, r4.xyzw
msad r4.xyzw, r2.wzyx, r1.xyzw, l(0, 1, 0xFFFFFFFF, 16)
mov o2.xyzw, r4.xyzw
msad r4.xz, r1.zzzz, r2.xyzw, r3.yyyy
mov o3.xyzw, r4.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
