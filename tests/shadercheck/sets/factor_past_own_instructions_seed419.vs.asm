vs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_input v0.xyzw; dcl_input v1.xyzw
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
imad r0.xyzw, r9.xxxx, l(8, 11, 9, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(9, 9, 6, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, 7, 12, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, 4, 13, 0x7FFFFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mov r10.x, l(0)
and r10.y, cb0[1].y, l(3)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  iadd r0.yw, r1.xyzw, icb[r10.x + 0].wwyw
  iadd r0.zw, r2.xyzw, -r2.xyzw
  and r8.y, r3.w, l(1)
  mov r2.xzw, x0[r8.y + 1].xwzz
  ilt r8.w, r2.z, l(4)
  if_nz r8.w
    mul r5.yzw, cb1[7].xyzw, r6.xyzw
  else
    max r5.yzw, r5.zwxx, r6.zyyz
  endif
  mad r6.y, r5.yzyz, |r6.xyzw|, r7.xyzw
  mov r8.xy, l(5, 36, 0, 0)
  imul null, r8.y, r8.y, r8.x
  ishl r8.y, r8.y, l(1)
  ult r8.z, r8.x, r8.y
  movc r3.xyw, r8.zzzz, r3.zzzz, r3.xzyw
  and r8.z, r1.z, l(1)
  mov r3.yw, x0[r8.z + 0].yyxw
  movc r4.yw, cb0[3].xzyz, l(7.25, 7.25, 7.25, 7.25), r7.xyzw
  iadd r10.x, r10.x, l(1)
endloop
ilt r8.w, cb0[7].z, l(4)
if_z r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
and r8.w, r0.w, l(1)
if_z r8.w
  and r3.zw, r1.wxyz, r1.wxyy
else
  and r0.xyw, r1.wxyy, r1.wxyz
endif
rsq r5.x, |cb1[5].xyxx|
ilt r8.w, r2.w, l(1)
if_nz r8.w
  mul r7.yw, cb1[0].xyzw, r5.zywz
else
  add r7.yw, cb1[6].xyzw, cb1[7].xyzw
endif
dtof r5.xy, r19.zwzw
ult r8.yw, r0.wwww, r1.xyzy
movc r0.yw, r8.xyzw, r3.zyxy, r0.xyzw
mad r20.xyzw, r5.yyww, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
gather4_aoffimmi(-5,0,0) r7.w, r20.xyzx, t5.xyzw, s0.z
round_z r8.xyzw, r5.wxxy
ftou r7.xyw, r8.xyzw
uaddc r1.yzw, r2.xz, r0.xyzw, r0.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
