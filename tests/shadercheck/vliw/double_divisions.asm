vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 7
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0x7A8C7F8A, 0x017A311F, 0xB492AB80, 0x42004808), l(0x8A74FB1E, 0x01769CBB, 0xE3C36470, 0x41DBA109)
movc r1.xyzw, r0.zzzz, l(0, 0x3FF00000, 0, 0x40080000), r1.xyzw
movc r1.xyzw, r0.wwww, l(3, 0, 0, 0x40000000), r1.xyzw
movc r4.xyzw, r0.yyyy, l(0, 0, 0, 0), l(0, 0x3FF00000, 0, 0)
movc r4.xyzw, r0.zzzz, l(1, 0, 1, 0), r4.xyzw
movc r4.xyzw, r0.wwww, l(0x8B70E62B, 0x00001268, 0, 0x40080000), r4.xyzw
movc r5.xyzw, r0.yyyy, l(0x8800759C, 0x7E37E43C, 0xC2F8F359, 0x01A56E1F), l(0, 0x3FF00000, 1, 0)
movc r5.xyzw, r0.zzzz, l(0, 0xC01C0000, 0x9999999A, 0x3FB99999), r5.xyzw
movc r5.xyzw, r0.wwww, l(1, 0, 0xFFFFFFFF, 0x7FEFFFFF), r5.xyzw
movc r6.xyzw, r0.yyyy, l(0, 0x7FF00000, 0, 0xFFF00000), l(0, 0x7FF80000, 0, 0x3FF00000)
movc r6.xyzw, r0.zzzz, l(0, 0x40000000, 0, 0x7FF00000), r6.xyzw
movc r6.xyzw, r0.wwww, l(0, 0x80000000, 0, 0x40140000), r6.xyzw
ddiv r2.xy, r1.xy, r1.zw
ddiv r2.zw, r4.xy, r4.zw
mov o1.xyzw, r2.xyzw
ddiv r3.xy, r5.xy, r5.zw
ddiv r3.zw, r6.xy, r6.zw
mov o2.xyzw, r3.xyzw
ddiv r2.xy, -r1.zw, |r4.xy|
ddiv r2.zw, r6.zw, -r5.xy
mov o3.xyzw, r2.xyzw
drcp r2.xy, r4.zw
drcp r2.zw, -r1.zw
mov o4.xyzw, r2.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
