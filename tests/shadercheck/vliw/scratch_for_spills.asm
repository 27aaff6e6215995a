cs_4_0
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 128
dcl_temps 10
dcl_indexableTemp x0[4], 4
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(-4, 16, 18, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(13, 1000, 7, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imul null, r3.xy, r2.zyxy, r0.wzzz
if_z r8.w
  iadd r2.xzw, -cb0[5].xyzw, r1.yywx
endif
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
ret
