cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(4, 5, 12, 15), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(10, -4, 15, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 1000, 14, 10), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 15, -2, 4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r0.xz, r1.zyww, r2.xxzx
ubfe r0.yzw, r1.xzyw, r2.xwxy, r1.xzwx
uge r8.w, r3.x, l(1)
if_z r8.w
  ilt r8.w, r1.w, l(6)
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
  ld_structured r3.xy, r9.x, l(128), u0.xwxz
  imad r1.zw, r0.xzzz, cb0[4].wzxy, cb0[0].xxzw
else
  and r8.x, r1.y, l(3)
  mov r2.xyzw, cb0[r8.x + 4].xzzw
  countbits r0.xyzw, r1.wwyy
endif
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ilt r8.w, r1.x, l(3)
  if_z r8.w
    uaddc null, r0.zw, r1.zyyy, r2.zwww
  endif
  uge r8.w, cb0[7].z, l(1)
  if_nz r8.w
    imad r2.xyzw, cb0[6].xxwx, r0.zwzx, r3.wwww
    movc r7.xz, r2.zzwz, r5.zzzw, -r6.ywzz
    bfi r3.yw, r2.wzzw, cb0[5].yzxw, r1.xwwz, r0.wxww
    uge r2.xz, r3.yzzz, r3.wzzw
  else
    or r1.yw, r1.wwww, l(12, 0x12345678, 3, 4)
    and r8.w, r2.y, l(3)
    if_z r8.w
      umax r3.yzw, r2.xxzx, r3.wzzy
    else
      uge r8.w, r3.w, l(5)
      if_nz r8.w
        dp2_sat r4.xz, r7.wxyx, l(100.0, 0.5, 0.3, 100.0)
        ishl r2.xyz, r2.yyyx, l(5, 6, 8, 5)
        add r4.w, r6.wyxw, l(0.3, 0.5, 2.0, 1.0)
      else
        ne r8.xyzw, r6.wzyw, r7.yyyy
        and r5.xyz, r8.xyzw, r4.zwww
      endif
      min r7.zw, -r7.wzyy, r7.wzwz
      and r8.w, r2.y, l(6)
      if_z r8.w
        uge r3.zw, r3.zxyx, r3.wxyz
        round_z r5.x, cb1[0].wwyw
        umax r3.x, r2.zwyy, r2.wzzx
        and r8.x, r2.z, l(252)
        ld_raw r1.xy, r8.x, t0.wzyx
      else
        and r8.x, r0.x, l(1)
        mov r0.yzw, x0[r8.x + 1].wzzz
      endif
    endif
  endif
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
