vs_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output o2.xyzw
dcl_output o6.xyzw
dcl_temps 21
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(8, 1, -2, 17), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(32, 10, 1, 2), cb0[2].xyzw
itof r6.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
imax r1.xw, -r0.zzzz, -r3.xwyx
imul r2.yw, r3.xyz, r3.xyzw, r1.yzzw
mov o6.xyzw, r2.xyzw
mov o2.xyzw, r6.xyzw
ret
