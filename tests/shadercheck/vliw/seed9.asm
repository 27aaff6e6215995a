ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(4, 18, 13, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 5, 8, 8), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, -4, 32, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
mov r4.xzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
ishr r8.xyzw, r0.wzwy, l(0, 2, 20, 28)
itof r5.w, r8.xyzw
ishr r8.xyzw, r1.xyzw, l(0, 2, 20, 28)
itof r5.xyzw, r8.xyzw
dp3 r4.xyzw, |r6.wxzx|, r6.yxxw
and r8.x, r1.z, l(252)
ld_raw r3.zw, r8.x, t0.wwww
udiv r3.zw, null, r0.wzwx, l(1, 1, 1, 1)
and r8.z, r1.w, l(1)
mov r1.y, x0[r8.z + 2].xxzx
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
