cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 64; dcl_thread_group 64, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(9, 0x80000000, 0x80000000, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(18, 8, -2, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, 15, 16, -3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 2, 11, 0x7FFFFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
add r6.xyz, r7.wxyw, r6.wwyy
ishl r3.y, r0.yxzy, r1.ywwx
ubfe r2.yzw, cb0[5].zyww, cb0[5].zzwy, r2.xwyx
ushr r3.yw, r2.wyww, r1.yzxy
mad r7.y, l(0.0, 0.0, 0.5, 0.5), r5.yxyz, r5.ywxz
uge r8.w, r2.x, l(4)
if_z r8.w
  ige r2.xyzw, r3.yzwy, cb0[5].yxyw
endif
umax r2.xyz, r1.xxyz, cb0[7].zwxx
iadd r2.xz, r2.zzzw, -r0.wwyw
uge r8.w, cb0[7].x, l(3)
if_nz r8.w
  and r11.x, r0.w, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    ld_structured r0.yzw, r9.x, l(128), u0.wwzy
    and r8.x, r0.y, l(3)
    iadd r0.z, icb[r8.x + 0].yyzw, r3.yzxw
  endloop
  uge r8.w, cb0[7].y, l(2)
  callc_z r8.w, l0
  ld_structured r0.xy, r9.x, l(128), u0.zyxy
  uge r8.w, cb0[7].x, l(4)
  if_nz r8.w
    call l0
  else
    and r12.x, r2.z, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      div r4.yzw, l(2.0, -1.0, 0.3, 7.25), l(0.0, 2.0, 0.5, 0.3)
      and r8.x, r2.z, l(7)
      switch r8.x
      case l(0)
      case l(1)
        ilt r8.w, cb0[7].y, l(4)
        if_nz r8.w
          and r8.x, r0.z, l(3)
          mov r3.zw, cb0[r8.x + 1].xwwx
          and r8.x, r2.x, l(31)
          ld_structured r3.xyzw, r8.x, l(4), t1.xyxz
          and r8.w, r0.y, l(5)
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
          umad r3.y, r0.ywxy, cb0[6].yxwz, r0.yxyz
          continue
        endif
        break
      case l(3)
      case l(4)
        umul r0.xyzw, null, r3.xzzx, r1.yyzz
        ushr r0.xy, r3.yyxx, cb0[2].zwzx
        break
      endswitch
      and r8.x, r2.w, l(7)
      switch r8.x
      case l(1)
      case l(2)
        ishr r1.w, r3.yzzy, r0.zwzx
        movc r5.xyz, r0.wzyy, |r4.wwzw|, |r5.zyww|
        umul null, r1.xz, r1.wxyz, r2.yyzx
        ult r1.xy, r2.xywy, r1.wwwy
        break
      case l(4)
        min r4.xy, cb1[5].xxwy, cb1[2].xzxw
        mad r6.xyz, r4.wwxw, -|r5.zxwx|, r5.yyzw
        break
      case l(5)
        and r8.w, r0.w, l(1)
        callc_nz r8.w, l0
        break
      default
        uge r1.w, r3.ywwz, r1.yzzx
        ld_structured r3.z, r9.x, l(128), u0.xyyx
        uge r8.w, r0.z, l(4)
        continuec_z r8.w
        ishr r8.xyzw, r2.ywxw, l(0, 2, 20, 28)
        itof r6.w, r8.xxxx
        break
      endswitch
    endloop
    and r12.x, cb0[6].x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ge r8.xyzw, r6.xyzz, l(100.0, 100.0, 0.5, 0.0)
      and r6.zw, r8.xyzw, r5.xwyx
      max r6.w, |r5.yyxy|, r4.zzyx
      and r8.w, r0.w, l(1)
      continuec_nz r8.w
      ishr r8.xyzw, r3.wxwy, l(0, 2, 20, 28)
      itof r4.w, r8.wxww
    endloop
  endif
endif
mad r6.w, r5.xwyz, r4.zywx, r4.ywyx
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
label l0
mad r7.yzw, r5.zwwz, |r6.yzww|, r5.wywy
umad r2.w, r0.yxzw, cb0[2].yyzx, r2.yyzz
uge r8.w, r0.w, l(4)
if_nz r8.w
  and r8.x, r1.y, l(1)
  mov r2.xy, x0[r8.x + 0].wyzz
  and r8.w, r3.y, l(2)
  if_z r8.w
    umax r2.xyzw, cb0[1].yyww, r3.xzxw
    udiv null, r3.w, l(2, 15, 0, 0xFFFF), l(17, 18, 0xFFFF, -2)
    eq r8.xyzw, l(7.25, 1.0, 0.5, 0.0), r7.xxyz
    and r5.x, r8.xyzw, r4.wyxw
  else
    imin r1.zw, r1.zwwy, l(4, 17, 3, 8)
  endif
else
  and r1.x, r0.xwww, r1.yzyz
endif
ret
