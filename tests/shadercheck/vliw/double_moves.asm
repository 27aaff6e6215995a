vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 5
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0x7FC00001, 0x00012345, 1, 0xFFF80001), l(0, 0x80000000, 0xFFFFFFFF, 0x7FEFFFFF)
movc r1.xyzw, r0.zzzz, l(0x9999999A, 0xBFB99999, 0, 0x7FF00000), r1.xyzw
movc r1.xyzw, r0.wwww, l(0x00400000, 0x00000001, 0x3F800000, 0xC0080000), r1.xyzw
dmov r2.xy, r1.xyxy
dmov r2.zw, -r1.zwzw
mov o1.xyzw, r2.xyzw
dmov r3.xy, |r1.zwzw|
dmov r3.zw, -|r1.xyxy|
mov o2.xyzw, r3.xyzw
dmov r4.xyzw, r1.zwxy
mov o3.xyzw, r4.xyzw
dmov r4.xy, l(0x00000001, 0x80000000, 0, 0)
dmov r4.zw, -r4.xyxy
mov o4.xyzw, r4.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
