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
imad r0.xyzw, r9.xxxx, l(-4, -4, -4, -4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(7, 5, 1000, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 9, -2, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
and r8.x, r0.z, l(3)
iadd r3.y, icb[r8.x + 0].yxwx, r0.xyzw
and r8.z, r0.x, l(252)
ld_raw r2.zw, r8.z, t0.yyyy
mov_sat r8.xyzw, r5.xyzw
mov_sat r6.xz, r8.xyzw
udiv r0.xw, r1.xw, r2.xyzw, r2.wywy
udiv null, r5.xw, r6.ywxw, r5.xyzw
mov r10.x, l(0)
and r10.y, cb0[3].x, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  eq r8.xyzw, |r7.zwzw|, r4.zzzz
  and r4.xyzw, r8.xyzw, r6.wwww
  uge r8.w, r3.y, l(4)
  breakc_z r8.w
  iadd r4.zw, -r4.wxyy, r5.xxyx
  eq r4.xyzw, r6.wyzx, r7.xyzw
  iadd r5.x, r5.xwwz, r5.xyzw
  eq r5.xyzw, r6.wyzx, r7.xyzw
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
