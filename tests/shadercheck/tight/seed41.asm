cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 1; dcl_thread_group 1, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(5, 5, 1, 9), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0xFFFF, 7, 18, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 7, 12, 8), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x12345678, 0x80000000, -2, 13), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
or r1.zw, r3.zzxw, cb0[4].xzwx
and r10.x, r1.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  umin r2.zw, r3.zwyy, r3.xxzz
  mad r5.zw, r5.ywzx, r4.wxwy, r5.ywzz
endloop
xor r1.yzw, r2.xwyw, r2.xzyz
round_ne r4.y, l(0.3, -1.0, -1.0, 0.0)
movc r7.xz, r1.yzyx, -cb1[1].zwww, r5.wwxy
dp4 r6.z, r7.xxxy, r5.wwxy
round_ni r7.y, r6.zxzz
mad r4.x, r4.xxxy, r7.xyzw, r5.ywxw
movc r5.yw, r2.wyyy, cb1[6].zwxz, r6.yyxw
ishl r3.xyzw, r3.xxwx, r3.wxxx
umax r2.xyzw, r1.yxwy, r2.zxwz
xor r1.xyzw, r2.wyyx, r3.ywxx
dp2 r6.zw, cb1[3].wxyw, cb1[2].zxxx
and r10.x, r0.x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ishr r0.xyz, l(19, 1000, 6, 11), l(-2, 15, 6, -1)
  uge r8.w, r3.z, l(7)
  if_nz r8.w
    movc r7.xy, cb0[2].yzww, -r5.wyyy, r4.xzyz
    continue
  endif
  and r11.x, r0.w, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    movc r5.y, l(13, 13, 5, 0x7FFFFFFF), r4.xzxz, |r7.zyww|
    mad r6.xy, -r6.yxzy, r4.yxxx, r4.zxxw
    and r12.x, r1.y, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      movc r7.w, l(2, 16, 12, 13), r6.xzxz, r7.yyxz
      mul r7.x, r7.ywwz, -r5.yyzx
      ilt r8.w, cb0[7].w, l(6)
      breakc_nz r8.w
      ld_structured r0.xy, r9.x, l(128), u0.wywy
    endloop
    bfi r3.xy, cb0[1].xyzw, r3.zzyw, r3.wyzy, r0.yzyw
  endloop
endloop
and r8.x, r1.w, l(3)
iadd r2.x, icb[r8.x + 0].yyww, r2.yxxw
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
