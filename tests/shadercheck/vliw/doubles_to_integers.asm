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
movc r1.xyzw, r0.yyyy, l(0, 0x41E00000, 0, 0x80000000), l(0, 0xC0040000, 0, 0x40040000)
movc r1.xyzw, r0.zzzz, l(0, 0x7FF80000, 0, 0xC1E00000), r1.xyzw
movc r1.xyzw, r0.wwww, l(0xFFF00000, 0x41EFFFFF, 0, 0xBFF00000), r1.xyzw
movc r2.xyzw, r0.yyyy, l(0, 0x7E37E43C, 0, 0xFFF00000), l(0xFFFFFFFF, 0x3FEFFFFF, 0xFFFFFFFF, 0xC1DFFFFF)
dtoi r3.x, r1.xy
dtoi r3.y, r1.zw
dtou r3.z, r1.xy
dtou r3.w, r1.zw
mov o1.xyzw, r3.xyzw
dtoi r4.xy, r2.xy
dtoi r4.zw, r2.zw
mov o2.xyzw, r4.xyzw
dtou r4.xyzw, r2.xy
mov o3.xyzw, r4.xyzw
dtou r4.x, r2.zw
mov o4.xyzw, r4.xxxx
mov o0.xyzw, l(0, 0, 0, 0)
ret
