cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(13, 0, 17, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, 13, -2, 10), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, 16, 7, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(14, 13, 16, 5), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ilt r8.w, r1.y, l(2)
if_nz r8.w
  bfi r2.z, cb0[4].ywyx, r2.yyzw, r0.wxzx, cb0[7].zxzw
  usubb null, r0.zw, r0.xxyx, r0.xzxz
else
endif
ushr r2.xz, r2.zwxx, r0.zzyy
bfi r2.y, cb0[3].yzyx, cb0[1].yxzw, r1.xxzx, r3.wwyz
atomic_umax u1, l(8), r0.z
ushr r1.xy, cb0[2].xzzy, cb0[4].xxwy
round_pi_sat r6.z, r4.zwzw
dp4 r6.yw, l(7.25, 2.0, 2.0, 0.5), cb1[3].zywy
imul null, r2.xy, r3.zwxy, l(19, 1000, 13, 18)
min r5.y, r7.zxww, r6.xwyx
and r8.x, r2.x, l(31)
ld_structured r0.xyzw, r8.x, l(4), t1.yzyz
uge r2.y, r0.yywx, l(14, 0x7FFFFFFF, 4, 10)
ine r0.yzw, r2.xxyw, -r2.wwyw
umax r2.xyz, cb0[2].xxxz, r1.xzzy
movc r0.z, r0.yxxw, r2.ywyw, cb0[3].zzwy
and r2.y, l(3, 19, 17, -2), r0.ywxz
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  store_structured u0.x, r9.x, l(128), r3.yywx
endloop
umax r1.z, r3.yyyz, r0.wzzy
xor r1.x, r3.zxwx, l(0xFFFF, -1, 16, 13)
and r8.x, r0.y, l(3)
iadd r3.xyzw, icb[r8.x + 0].wzzy, r2.wzyz
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r3.yxww
sync_g_t
udiv null, r8.x, r1.z, l(32)
ld_structured r3.yzw, r8.x, l(0), g0.zxzz
sync_g_t
ishr r8.xyzw, r3.xyxw, l(0, 2, 20, 28)
itof r4.yzw, r8.ywww
mad r7.x, l(7.25, 0.3, 2.0, 0.5), cb1[3].yxyz, r6.yxyz
mov r4.yw, r6.wxyw
and r10.x, r2.z, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.x, r0.y, l(3)
  mov r1.z, cb0[r8.x + 2].yzxx
  ine r2.zw, r0.ywyz, cb0[2].xwwx
endloop
xor r2.zw, r0.yxwy, r2.wxzx
movc r6.xz, l(0x7FFFFFFF, 3, 2, -1), r7.ywzw, cb1[6].xzwz
udiv r2.yzw, null, r3.yxzz, r3.yyzy
ilt r8.w, r3.z, l(3)
if_z r8.w
  and r11.x, cb0[6].x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    iadd r2.yzw, l(6, 2, 0xFFFF, 2), r3.wxwz
    uaddc r1.yzw, r2.zw, r3.yxzx, r0.xxzy
    umin r0.xz, l(16, 18, 1000, 12), r3.yyyy
  endloop
  bfi r3.yzw, cb0[6].yzyw, r1.yyzz, r2.xyzx, r0.zzxw
  and r8.x, r2.x, l(7)
  switch r8.x
  case l(1)
    usubb r2.zw, r3.yzw, r2.yyyx, r2.wyxw
    movc r6.w, r3.yyyy, r6.ywww, |r6.xzwz|
    and r8.w, r1.x, l(3)
    if_nz r8.w
      and r8.w, r0.x, l(4)
      breakc_nz r8.w
      mul r6.y, r4.wwwx, l(-1.0, 0.5, 100.0, 100.0)
    else
      ushr r0.xz, r1.ywyz, r3.yxzx
      iadd r2.x, r0.wxxx, cb0[2].wxxz
      ilt r3.w, r3.wzyy, cb0[7].zyzx
      ilt r2.y, r0.xxxz, l(14, 18, 1000, 9)
    endif
    add r4.xyzw, -r5.zxxz, r6.zzzy
    break
  case l(3)
  case l(4)
    uge r8.w, r1.z, l(4)
    if_z r8.w
      uge r8.w, r2.z, l(7)
      if_z r8.w
        uge r0.xz, r3.wwzx, r1.ywyx
        imad r2.yw, r2.zxwx, r1.zwzw, cb0[3].zyzx
        imin r1.xz, r0.xzwx, r0.xyzw
        break
      endif
      uge r1.xyz, r3.zwyw, r0.yzxw
      umax r3.zw, r0.xwzx, cb0[6].yzyz
      break
    endif
    ibfe r3.w, r3.wywy, cb0[3].ywzw, r2.zwxw
    ige r0.xyzw, r2.wwxz, r2.zwwy
    ushr r0.y, r0.ywww, r0.zyyw
    break
  case l(6)
    and r8.x, r2.z, l(3)
    iadd r3.zw, icb[r8.x + 0].xzxy, l(17, 14, 7, 10)
    umax r0.xy, l(0x80000000, 0, 12, 0x12345678), r0.yyxy
    bfrev r2.xy, cb0[3].ywyy
    min r6.y, r5.yzxz, -cb1[5].zwzy
    break
  default
    and r8.x, r2.x, l(3)
    iadd r2.y, icb[r8.x + 0].wwxy, r0.wwzw
    break
  endswitch
else
  and r8.x, r1.w, l(1)
  mov r1.yw, x0[r8.x + 0].yxzy
  ieq r2.xyzw, r2.yxyy, cb0[0].xzxz
  ld_structured r0.xyzw, r9.x, l(128), u0.xwxy
  and r8.x, r1.y, l(1)
  mov r3.x, x0[r8.x + 2].yzyw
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
