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
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 6
imad r0.xyzw, v2.xxxx, l(0, 0, 0, 0), l(0x80000001, 0, 31, 32)
imad r1.xyzw, v2.xxxx, l(0, 0, 0, 0), l(33, 63, -1, 0xFFFFFFFF)
ishl r2.xyzw, r0.xxxx, r0.yzwy
ishl r3.xyzw, r0.xxxx, r1.xyzx
mov o1.xyzw, r2.xyzw
mov o2.xyzw, r3.xyzw
ishr r2.xyzw, r0.xxxx, r0.yzwy
ishr r3.xyzw, r0.xxxx, r1.xyzx
mov o3.xyzw, r2.xyzw
mov o4.xyzw, r3.xyzw
ushr r2.xyzw, r0.xxxx, r0.yzwy
ushr r3.xyzw, r0.xxxx, r1.xyzx
mov o5.xyzw, r2.xyzw
mov o6.xyzw, r3.xyzw
imad r3.xyzw, v2.xxxx, l(0, 0, 0, 0), l(0, 1, 0xFFFFFFFF, 7)
udiv r4.xyzw, r5.xyzw, r1.wwww, r3.xyzw
udiv r2.xy, r2.zw, r0.xxxx, r3.xzxz
iadd r4.xyzw, r4.xyzw, r5.yzwx
iadd r4.xyzw, r4.xyzw, r2.xyzw
mov o7.xyzw, r4.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
