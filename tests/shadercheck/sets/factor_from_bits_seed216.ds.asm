ds_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc4.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][4].x
imad r0.xyzw, r9.xxxx, l(-2, 31, 3, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 12, 0x12345678, 16), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 19, 13, 15), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(9, 4, 2, 1000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
and r8.w, r0.w, l(5)
if_z r8.w
  add r7.xzw, r5.yzwy, r5.xyzw
else
  max r7.xzw, r6.wxzx, r6.yyyy
endif
and r8.xyzw, r2.xzxx, l(15, 7, 0, 0)
and r9.y, r1.w, l(3)
ldms r4.zw, r8.xyzw, t9.yzwy, r9.y
round_z r8.xyzw, l(0.3, -4.0, 0.5, -1.0)
ftou r4.xyzw, r8.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
and r8.xy, r0.xyxx, l(3, 3, 0, 0)
itof r8.xy, r8.xyxx
mad r8.xy, r8.xyxx, l(0.25, 0.25, 0, 0), vDomain.xyxx
mad o0.xy, r8.xyxx, l(0.875, 0.875, 0, 0), l(-0.8125, -0.8125, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
