ps_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps linear v1.xyzw
dcl_input_ps linear v2.xy
dcl_input_ps linear v3.xy
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o7.xyzw
dcl_temps 11
ftoi r9.x, v1.x
imad r0.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, 16, 14, 7), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(13, -1, -2, 3), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(13, 0x80000000, 3, 8), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
udiv r2.z, r3.yzw, r0.yzwx, r1.xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  iadd r3.y, cb0[2].xyzw, icb[r10.x + 0].zyzz
  ne r8.xyzw, r4.xyzw, l(-4.0, -1.0, 100.0, 2.0)
  and r6.w, r8.xyzw, r6.xyzw
  imin r0.xw, r1.yyzy, r2.yyyy
  sincos r7.xyzw, null, |r7.zzzz|
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o7.xyzw, r3.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
