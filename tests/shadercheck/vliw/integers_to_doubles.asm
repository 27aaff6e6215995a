vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_temps 4
imad r0.xyzw, v2.xxxx, l(1, -1, 1, 1), l(0, -1, 0x7FFFFFFF, 0x80000000)
imad r1.xyzw, v2.xxxx, l(-1, 1, 1, 0x10001), l(0xFFFFFFFF, 0xFFFF, 0x10000, 0xFFFF0000)
itod r2.xy, r0.x
itod r2.zw, r0.y
mov o1.xyzw, r2.xyzw
itod r2.xy, r0.z
itod r2.zw, r0.w
mov o2.xyzw, r2.xyzw
utod r3.xy, r0.z
utod r3.zw, r0.w
mov o3.xyzw, r3.xyzw
utod r3.xy, r1.x
itod r3.zw, r1.y
mov o4.xyzw, r3.xyzw
itod r2.xyzw, r1.zw
mov o5.xyzw, r2.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
