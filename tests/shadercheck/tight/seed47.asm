cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 80; dcl_thread_group 80, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(0x7FFFFFFF, 11, -4, 3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, -2, 6, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, -4, 1000, -3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, 0x80000000, -4, 0x80000000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r0.y, l(31)
ld_structured r1.y, r8.x, l(16), t1.zwyw
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  movc r5.xyzw, l(5, 0x7FFFFFFF, 0x7FFFFFFF, 16), |r7.zwyz|, r7.zzxw
  imad r1.xy, r3.xwxy, r0.wzzz, cb0[5].zzyz
endloop
uge r8.w, cb0[7].x, l(5)
if_z r8.w
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
endif
uaddc null, r1.yzw, r3.xxyy, r0.wyyx
min r6.xz, cb1[7].zxzy, -r6.zwxx
imin r0.zw, r2.wywy, r0.xzyz
mad r6.yw, |r6.zzyw|, r6.xxxz, -cb1[3].zzwy
ilt r8.w, r0.w, l(1)
if_z r8.w
  imad r2.xyz, r2.wyzy, r2.zwyw, l(9, 1000, -2, 0)
else
  ine r1.w, -r1.wwyz, -r1.zwxy
endif
and r8.w, r3.y, l(7)
if_nz r8.w
  uge r3.y, r1.zzzz, r3.zzwx
  div r4.xyzw, cb1[5].yzzy, r4.yxzw
  bfi r2.x, r0.wzwz, r1.zxxz, cb0[2].xyyz, r2.zzyz
else
  ishl r2.xyzw, cb0[3].zwzw, r0.zxxx
  imul null, r2.yzw, r0.yyyx, cb0[1].wyzw
endif
and r10.x, r1.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  uge r8.w, r3.y, l(1)
  continuec_nz r8.w
  ilt r8.w, r1.z, l(6)
  if_nz r8.w
    min r7.xz, |cb1[2].xyzz|, r5.xzzw
    round_pi r4.xyzw, r6.ywyw
    continue
  endif
endloop
ushr r2.yzw, r2.zwww, r3.ywxz
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  max r5.yw, r4.xzxy, r7.xzzx
  ishl r1.w, cb0[0].xwyz, r2.wwxw
endloop
and r8.x, r0.y, l(1)
mov r3.xyzw, x0[r8.x + 2].wyyz
ibfe r3.x, r3.wyzz, r3.yzwx, cb0[7].yyxz
ushr r0.yzw, r3.zxww, r2.xzyw
and r10.x, r0.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  dp4_sat r6.xyzw, l(100.0, 100.0, 100.0, -4.0), l(2.0, 1.0, 100.0, 0.3)
  umax r1.xyz, r2.ywww, r2.xzyx
  and r8.x, r2.w, l(3)
  mov r0.xyz, cb0[r8.x + 1].xzyy
endloop
movc r4.yw, r1.wwwy, r5.wxyw, r4.yzzx
store_structured u0.xyzw, r9.x, l(128), cb0[1].zyzy
uge r8.w, r0.z, l(6)
if_nz r8.w
  iadd r2.xyzw, r1.xyww, r2.zxxx
  umax r3.yzw, r0.zxxw, r2.xzyw
  ilt r8.w, r3.w, l(4)
  if_nz r8.w
  store_structured u0.xyzw, r9.x, l(0), r0.xyzw
  store_structured u0.xyzw, r9.x, l(16), r1.xyzw
  store_structured u0.xyzw, r9.x, l(32), r2.xyzw
  store_structured u0.xyzw, r9.x, l(48), r3.xyzw
  store_structured u0.xyzw, r9.x, l(64), r4.xyzw
  store_structured u0.xyzw, r9.x, l(80), r5.xyzw
  store_structured u0.xyzw, r9.x, l(96), r6.xyzw
  store_structured u0.xyzw, r9.x, l(112), r7.xyzw
  ret
  endif
  mad r6.y, r4.xwzy, cb1[0].xzzx, l(0.0, 7.25, 0.3, -4.0)
else
  movc r3.xyzw, r2.yzxx, r2.xzzy, r0.xyyz
  ineg r2.xyzw, r3.xzzw
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
