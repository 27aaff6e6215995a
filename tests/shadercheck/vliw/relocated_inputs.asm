vs_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_input_sgv v3.x, instance_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
iadd r9.x, r9.x, v2.x
imad r0.xyzw, r9.xxxx, l(16, 12, 18, 9), cb0[0].xyzw
imad r2.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(31, 0, 17, 15), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.x, r0.z, l(3)
mov r3.yw, cb0[r8.x + 0].xyzw
if_z r8.w
endif
and r8.y, r3.y, l(3)
iadd r1.xyzw, icb[r8.y + 0].xyzw, r2.zwxz
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o2.xyzw, r6.xyzw