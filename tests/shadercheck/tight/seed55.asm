cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(9, 17, 9, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 18, 1, 10), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x7FFFFFFF, 11, 5, 0x80000000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x7FFFFFFF, 9, 1, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ilt r8.w, r1.w, l(3)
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
mul r4.yw, -r4.yxxx, r5.zxyz
and r0.y, r3.zzzx, r2.xyyx
bfrev r3.xyz, r3.zywy
and r10.x, r3.z, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  mov r7.w, r7.yzzx
  and r8.x, r3.x, l(3)
  iadd r1.xz, icb[r8.x + 0].xxwz, r1.xxzz
endloop
xor r2.z, r1.zywy, cb0[5].wywy
ishr r2.xz, r0.yxzy, r2.zyyx
and r8.w, r3.z, l(2)
if_z r8.w
  imad r2.yw, l(7, -2, 1, 8), r2.wzxz, r2.zzyz
  and r11.x, r0.x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    and r12.x, r0.x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      dp2 r6.y, -r5.ywyw, r4.xxzy
      not r1.z, r3.yxwx
    endloop
  endloop
endif
and r8.w, r3.z, l(7)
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
and r8.w, r0.z, l(4)
if_z r8.w
  and r8.w, cb0[7].w, l(1)
  if_z r8.w
  endif
endif
ult r0.y, r1.yxwx, r2.xxxy
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.w, r1.z, l(6)
  if_nz r8.w
    and r8.w, r2.y, l(2)
    if_z r8.w
      ld_structured r3.xy, r9.x, l(128), u0.zyxx
      and r8.x, r1.x, l(3)
      iadd r1.yw, icb[r8.x + 0].xwzx, l(8, 0x7FFFFFFF, 17, 5)
      ige r0.xz, r0.yzyx, r1.zzxz
    else
      and r13.x, r1.x, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        ieq r3.y, r2.xwzz, r3.wyxx
      endloop
      bfi r2.yzw, r3.wxzw, r1.wxwx, r1.zzxw, r2.xzww
      movc r5.xyzw, r2.yzxy, r5.yyww, r7.zzyz
    endif
    and r8.w, r2.x, l(6)
    if_nz r8.w
      movc r5.x, r1.yxzz, -r4.xwww, r7.zzwy
      and r8.x, r0.w, l(31)
      ld_structured r3.xz, r8.x, l(16), t1.yzyw
      and r8.x, r2.w, l(7)
      switch r8.x
      case l(0)
      case l(1)
        and r8.w, r2.y, l(2)
        continuec_z r8.w
        break
      case l(2)
        round_ni_sat r6.w, r4.yywy
        and r8.w, r2.y, l(2)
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
        and r8.x, r3.x, l(1)
        mov r0.xyzw, x0[r8.x + 0].zxzx
        xor r1.w, r0.zxwz, r3.ywwx
        break
      case l(4)
        and r8.w, r0.x, l(2)
        if_z r8.w
          dp4 r7.zw, -cb1[3].zyww, r5.yzxz
          and r8.x, r0.z, l(3)
          iadd r3.xy, icb[r8.x + 0].yzxx, r1.wwxy
          break
        endif
        break
      endswitch
    else
      ishr r2.xyz, r3.yxwx, cb0[5].zxzz
      dp4 r4.xyzw, |r7.zwwx|, r4.wzwz
      and r8.x, r2.x, l(3)
      mov x0[r8.x + 0].xz, cb0[2].zyxy
    endif
    and r8.w, r2.y, l(2)
    if_nz r8.w
      dp2_sat r7.z, |r5.wxwz|, -r7.xywz
      usubb r0.xz, r1.xy, r2.yxwz, r1.wyxy
      continue
    endif
  else
    and r8.w, r3.z, l(6)
    if_z r8.w
      atomic_imin u1, l(12), r1.z
      mul_sat r4.yw, r6.yxzy, -cb1[6].yxzx
      break
    endif
    and r8.x, r1.z, l(252)
    ld_raw r3.y, r8.x, t0.xzxy
  endif
  ieq r1.xyzw, r3.yxzy, r3.xzww
  imad r1.xyzw, r1.yxxz, r1.zxzz, r1.xxzx
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
