gs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input v[3][4].xyzw; dcl_input v[3][1].xyzw; dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 3
dcl_gsinstances 2; dcl_input vGSInstanceID
dcl_temps 21; dcl_indexableTemp x0[4], 4
imad r9.x, vGSInstanceID, l(16), vPrim
imad r0.xyzw, r9.xxxx, l(8, 18, -2, 3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 0xFFFF, 4, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0xFFFF, 32, 0x12345678, 9), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, -4, -4, -4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, v[r8.x + 0][4].xyzw
mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw
uge r8.w, r3.x, l(7)
if_nz r8.w
  imax r3.w, r2.xyzw, cb0[6].xxwy
  and r8.w, r0.w, l(3)
  iadd r3.xyzw, icb[r8.w + 0].xyzw, r3.zwyz
  ftou r6.xw, r6.yxzy
  and r8.w, r1.x, l(3)
  iadd r3.xyw, icb[r8.w + 0].wxwz, r1.xyzw
  msad r4.xyzw, r7.xyzw, r6.xyzw, l(3.0, -1.0, 0.25, 100.0)
  round_pi r8.xyzw, r6.yyyy
  ftoi r4.zw, r8.xyzw
  eq r8.xyzw, |r5.xyzw|, r6.ywzz
  and r5.x, r8.xyzw, r6.yyww
  deq r5.x, r18.xyxy, r19.zwzw
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
emit
ret
