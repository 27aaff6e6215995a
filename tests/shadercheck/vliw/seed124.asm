vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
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
imad r0.xyzw, r9.xxxx, l(0x12345678, 8, 9, 18), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, 0x80000000, 5, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.w, r1.z, l(3)
iadd r2.yzw, icb[r8.w + 0].xyzw, r3.zxww
ilt r8.w, r2.y, l(7)
if_z r8.w
  movc r6.xzw, r2.yzwx, l(-1.0, 0.25, 0.25, 0.0), r6.zyyw
  ilt r1.z, r2.zzzz, r3.xyzw
  resinfo_rcpFloat r5.xzw, l(1), t6.xyzw
else
  countbits r3.xyw, r2.wzyx
  max r6.xzw, |cb1[0].wzwx|, r5.xwww
  mov r8.xyzw, |r7.xxyx|
  add r7.xyzw, r8.xyzw, cb1[0].xzxz
  and r8.w, r3.x, l(3)
  mov x0[r8.w + 0].xyw, cb0[1].wyyy
  umax r1.xy, l(-1, 31, 11, -1), l(14, 14, 14, 14)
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
