vs_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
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
imad r0.xyzw, r9.xxxx, l(1, 0x7FFFFFFF, 4, -2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(6, 16, -3, 3), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 17, 9, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, 15, 5, 2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.w, r0.w, l(1)
if_nz r8.w
  ilt r8.w, r3.y, l(5)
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
  ine r0.xyzw, r0.xyzw, cb0[6].zzwx
  ge r8.xy, -cb1[4].xyzw, -r5.xyzw
  movc r4.xy, r8.xyzw, r6.yxzz, |r5.xyzw|
  ishl r1.xyzw, l(11, -2, 13, 13), r3.xyzw
  mov r8.xy, l(6, 58, 0, 0)
  xor r8.x, r8.x, l(1)
  and r8.x, r8.x, l(7)
  mov r1.xyzw, cb0[r8.x + 0].xyzw
  ilt r1.xzw, r3.xzzx, r3.xyzw
  round_pi_sat r7.xyw, -r4.wyxz
  mov r2.x, cb0[7].xyzw
  sincos r6.yzw, null, r7.xyzw
else
  imax r8.xy, r2.ywzy, l(1)
  umin r2.xy, r8.xyzw, l(33)
  mad r4.w, -r7.xyzw, |r5.xyzw|, r6.ywxx
  dp4 r4.xy, l(1.0, 1.0, 1.0, 1.0), r7.xyzw
  ushr r2.yw, r3.wywy, r0.xyzw
  and r8.x, r1.z, l(3)
  mov x0[r8.x + 0].yw, l(15, 15, 15, 15)
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
