cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(16, 4, 12, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 3, 8, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x7FFFFFFF, -3, 1, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 7, 1, -4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r1.xz, r0.yyzz, r0.zzzy
firstbit_lo r2.x, r1.xywy
ishr r8.xyzw, r3.zzwy, l(0, 2, 20, 28)
itof r5.xyz, r8.wxxz
ilt r8.w, r0.y, l(1)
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
uge r8.w, r1.y, l(2)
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
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  uge r8.w, cb0[7].w, l(1)
  if_nz r8.w
    ilt r0.xyz, r1.yxyx, r2.xwxy
    and r8.x, r2.z, l(1)
    mov r3.x, x0[r8.x + 1].wyzy
  endif
endloop
ige r0.xyz, r1.zzzw, cb0[2].xyyw
bfi r2.xyzw, r2.wzwx, r3.xwwz, r0.wwyx, r0.zxxx
dp2_sat r7.y, r7.zxww, l(-1.0, 0.3, -1.0, 0.3)
and r8.x, r0.y, l(3)
iadd r0.xyzw, icb[r8.x + 0].zyyw, r3.xyyz
ilt r8.w, r2.y, l(2)
if_z r8.w
  and r11.x, r3.x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    uge r8.w, r2.z, l(2)
    if_z r8.w
      lt r8.xyzw, l(0.5, 0.3, 1.0, -1.0), |r6.zyyw|
      and r6.y, r8.xyzw, r4.xyxw
    else
      ilt r8.w, r2.x, l(1)
      if_z r8.w
        movc r5.w, r3.zwyx, r4.zwxy, |r4.zxwz|
      else
        bfi r1.xyzw, r2.ywzz, r2.yyzz, r2.xzyw, r1.yzzz
      endif
      ld_structured r3.xy, r9.x, l(128), u0.zzwx
      and r8.x, r2.y, l(3)
      mov r1.zw, cb0[r8.x + 3].wzwx
    endif
    mad r5.xyzw, cb1[3].yyyx, l(0.3, -4.0, 2.0, 100.0), r5.xxxy
    and r8.w, r0.y, l(3)
    if_nz r8.w
      countbits r0.xyzw, r2.yyzx
      and r8.x, r3.w, l(3)
      mov x0[r8.x + 0].y, r3.wzzx
    else
      ieq r0.xyz, r3.yxzy, r3.zwxz
      ilt r8.w, r3.w, l(4)
      if_nz r8.w
        imul null, r0.zw, r3.wwzx, r2.wyzx
        ishl r2.zw, l(6, 9, 7, 16), r0.zwzz
        and r8.w, r3.z, l(6)
        if_z r8.w
          and r8.x, r3.z, l(3)
          mov r0.xy, cb0[r8.x + 1].zwwx
          min r6.xyzw, -cb1[3].wywy, -r6.yzzx
          ineg r0.xyz, r0.wywx
          usubb r0.yzw, r1.w, r1.zzwx, r3.zzzy
          continue
        endif
        continue
      endif
      imad r1.xyz, r2.xxzy, r3.xwzw, r2.wwzy
    endif
  endloop
  and r8.x, r3.y, l(31)
  ld_structured r1.w, r8.x, l(4), t1.ywwz
  and r8.x, r2.y, l(3)
  mov r2.z, cb0[r8.x + 3].xzww
  usubb r2.y, r3.xyzw, l(11, 0x80000000, 16, 1000), cb0[4].zyxx
else
  and r8.x, r0.x, l(31)
  ld_structured r1.xy, r8.x, l(0), t1.yxxw
  ge r8.xyzw, r4.yzxw, r4.wyxz
  and r7.w, r8.xyzw, r5.xwxy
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
