cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(0xFFFF, 17, 7, 0x7FFFFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, 15, 0xFFFF, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 0x80000000, 1, 13), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-2, -3, -3, 11), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ilt r8.w, r1.x, l(5)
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
ult r2.z, cb0[2].zxyw, l(9, 0x12345678, 19, 18)
countbits r2.xy, r0.xzwz
max r5.w, r6.yxwz, r7.yyzx
add_sat r4.xy, r5.yxzy, l(0.5, 1.0, 0.0, 0.5)
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ilt r8.w, r2.z, l(3)
  if_z r8.w
    and r12.x, r1.x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      and r8.w, r3.x, l(7)
      continuec_z r8.w
      and r8.w, r1.y, l(4)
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
      and r8.x, r1.y, l(7)
      switch r8.x
      case l(1)
      case l(2)
        ishl r0.x, r3.zyzw, r0.wxxw
        break
      case l(4)
      case l(5)
        and r0.zw, cb0[6].yxwz, r3.wzzw
        ilt r8.w, cb0[7].y, l(4)
        if_nz r8.w
          bfi r3.zw, r3.zyyy, l(-3, 10, 16, -4), r1.wwwz, r0.wwxx
          usubb r1.xyzw, r2.y, r1.wyzz, cb0[6].xxyz
          bfi r0.yzw, r3.zxyy, cb0[3].zxzy, r0.zyxw, r1.xxxy
          ilt r8.w, cb0[7].x, l(5)
          breakc_nz r8.w
          continue
        endif
        bfi r1.y, l(1, -2, 8, -3), r0.ywzw, r3.ywyz, l(4, 16, 13, 6)
        break
      endswitch
      iadd r1.xyz, r3.xxwx, l(11, 9, 0x80000000, 16)
    endloop
    atomic_imin u1, l(12), r2.w
  endif
  and r11.x, r0.x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    bfi r0.w, l(0, 0x7FFFFFFF, 3, 10), r3.wyyw, l(1000, -2, 0x7FFFFFFF, -4), l(15, 5, 0x7FFFFFFF, 19)
    movc r1.zw, r2.xwxy, r2.yxzz, r1.yywy
    imin r2.zw, cb0[4].xxzw, -r2.xwxx
    ieq r2.yw, l(4, 17, 7, 0xFFFF), cb0[3].wwww
  endloop
  iadd r3.zw, r1.xxwz, r3.xyzy
  not r1.y, r3.zwzx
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
