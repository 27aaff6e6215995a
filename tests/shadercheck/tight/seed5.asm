cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 1; dcl_thread_group 1, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(18, 13, 0, 2), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, -4, 8, -3), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, -1, 9, 5), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 10, 0x12345678, 0x80000000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r1.xyzw, cb0[2].wxzy, l(0xFFFF, 16, 7, 3)
ishr r1.w, r2.yywx, r1.zzww
uge r3.xyzw, r2.wyyy, r3.xzzz
usubb r3.x, r0.yzw, r3.xyzw, l(12, 8, 10, 10)
uge r8.w, cb0[7].w, l(4)
if_nz r8.w
  round_ne_sat r6.y, -r7.yyzx
else
  and r11.x, r0.y, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    bfi r3.xyz, cb0[7].xxzy, r3.wzxy, r2.wxwx, r1.xzwx
  endloop
  ishr r8.xyzw, l(0x80000000, 0x7FFFFFFF, 2, 3), l(0, 2, 20, 28)
  itof r6.xz, r8.zzyw
  uge r8.w, cb0[7].w, l(7)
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
  and r8.x, r0.z, l(3)
  mov r2.x, cb0[r8.x + 2].xwzy
endif
and r8.x, r3.w, l(3)
mov r0.x, cb0[r8.x + 1].zywy
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
