cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 80; dcl_thread_group 80, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(16, 5, 5, 0x7FFFFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x7FFFFFFF, 1000, 0, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, 1, 3, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 9, 7, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r3.x, l(1)
mov r0.zw, x0[r8.x + 2].xwzw
or r0.yw, r3.wwyx, cb0[5].zwyy
uge r8.w, r0.y, l(1)
if_nz r8.w
  and r11.x, r1.w, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    bfi r2.yzw, r0.wwyx, r2.wwwz, r2.yzxw, cb0[7].ywwx
  endloop
  ieq r1.xyzw, l(0, 11, 14, 5), r2.wzwx
  uge r1.zw, r0.wzzw, r1.xxww
else
  ishr r8.xyzw, r0.yzyz, l(0, 2, 20, 28)
  itof r5.xyz, r8.yxxw
endif
imax r3.y, -r2.yxxw, r2.yzzx
uge r8.w, r2.y, l(4)
if_nz r8.w
  ushr r2.xyzw, r2.wyxz, r3.zywy
  umax r1.yzw, r0.wyxz, r1.wxyy
endif
and r8.x, r2.x, l(31)
ld_structured r1.w, r8.x, l(4), t1.wyyw
dp3 r7.y, l(7.25, 2.0, -4.0, 0.3), r4.zzwx
xor r0.w, r0.yzzz, r0.xyyw
imax r2.z, r2.xzxz, r1.yyxy
imin r0.z, r0.xyww, r1.wzyw
ishr r8.xyzw, r1.xyyx, l(0, 2, 20, 28)
itof r6.xz, r8.wyzy
xor r2.xyz, r2.xzwy, r0.zyyz
and r8.w, cb0[7].y, l(7)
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
max r5.z, cb1[3].zxzx, r6.zzxw
and r8.x, r1.y, l(7)
switch r8.x
case l(0)
  and r11.x, cb0[6].x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    uge r8.w, cb0[7].z, l(6)
    if_nz r8.w
      lt r8.xyzw, cb1[4].zxzy, cb1[4].xzxw
      and r5.xyz, r8.xyzw, cb1[1].yyxw
      movc r6.yzw, l(-3, 0x80000000, -4, 1000), r6.zwwy, r4.zzzw
    else
      store_structured u0.x, r9.x, l(128), cb0[3].yzxy
    endif
  endloop
  break
case l(1)
  movc r5.xy, r2.yywz, |r5.wzxz|, r4.wxxz
  and r3.w, r0.yzyy, r0.wxyx
  and r11.x, r1.y, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    iadd r1.x, r0.zywz, r1.zwyw
    firstbit_hi r2.xz, l(0x12345678, 16, 15, -2)
  endloop
  and r8.x, r0.x, l(3)
  mov r2.xyzw, cb0[r8.x + 0].yxwy
  break
case l(3)
case l(4)
  ilt r8.w, cb0[7].z, l(6)
  if_nz r8.w
    ult r0.xyzw, r3.yzzx, r3.zyzx
    uge r3.x, r1.wyxw, r0.zxyy
    or r0.xyzw, cb0[3].zyxy, r2.zwyw
  endif
  uge r8.w, r1.w, l(1)
  if_nz r8.w
    ld_structured r1.x, r9.x, l(128), u0.wwxy
    movc r6.xy, r0.wwwy, r6.wxwz, l(-1.0, 1.0, 2.0, 2.0)
    imad r3.zw, r1.yyzz, r2.xwzz, r1.wzyx
  endif
  umul null, r0.x, l(9, 7, 1, 12), r2.yyzz
  break
endswitch
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
