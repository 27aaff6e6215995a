vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 8
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r4.xyzw, r0.yyyy, l(0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0), l(0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 1)
movc r4.xyzw, r0.zzzz, l(0, 0x7FFFFFFF, 0xFFFFFFFE, 0x80000001), r4.xyzw
movc r4.xyzw, r0.wwww, l(0x12345678, 0xEDCBA988, 0xFFFFFFFF, 0x80000000), r4.xyzw
movc r5.xyzw, r0.yyyy, l(1, 0, 0x80000000, 0), l(0x80000000, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF)
movc r5.xyzw, r0.zzzz, l(0, 0x80000001, 1, 0x7FFFFFFF), r5.xyzw
movc r5.xyzw, r0.wwww, l(0xEDCBA988, 0x12345678, 1, 0x80000000), r5.xyzw
usubb r6.xyzw, r7.xyzw, r4.xyzw, r5.xyzw
mov o1.xyzw, r6.xyzw
mov o2.xyzw, r7.xyzw
usubb null, r7.xz, r5.yxwz, r4.wwzz
mov o3.xyzw, r7.xyzw
usubb r6.xz, r7.xz, r4.xxzz, r5.yyww
iadd r6.y, r4.y, -r5.x
iadd r6.yw, r6.yyyy, -r7.xxxz
mov o4.xyzw, r6.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
