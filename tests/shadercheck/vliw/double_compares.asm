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
movc r1.xyzw, r0.yyyy, l(0, 0x80000000, 0, 0), l(0, 0x3FF00000, 1, 0x3FF00000)
movc r1.xyzw, r0.zzzz, l(0, 0x7FF80000, 0, 0x7FF80000), r1.xyzw
movc r1.xyzw, r0.wwww, l(0, 0x41E00000, 0xFFFFFFFF, 0x41DFFFFF), r1.xyzw
deq r2.xy, r1.xy, r1.zw
dge r2.zw, r1.xy, r1.zw
mov o1.xyzw, r2.xyzw
dlt r3.x, r1.xy, r1.zw
dge r3.y, r1.zw, r1.xy
dlt r3.zw, r1.zw, r1.xy
mov o2.xyzw, r3.xyzw
deq r4.xyzw, r1.xy, r1.xy
mov o3.xyzw, r4.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
