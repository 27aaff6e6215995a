cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(11, 16, 9, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 2, 0xFFFF, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 0, 14, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, 15, 15, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
umul null, r2.w, r3.xxzy, cb0[1].yyyz
and r8.x, r2.x, l(31)
ld_structured r3.z, r8.x, l(4), t1.xyzw
and r8.x, r1.z, l(1)
mov r0.yw, x0[r8.x + 0].wzxy
ilt r8.w, r1.x, l(4)
if_nz r8.w
  ilt r1.zw, -r1.xxzw, l(-2, 14, 18, 17)
endif
bfi r2.w, r1.xzzy, r2.wzzw, r1.xwwz, r2.wzwz
and r10.x, r1.x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ilt r8.w, cb0[7].w, l(4)
  continuec_z r8.w
  min r6.xz, r4.xwwx, r6.wzzz
  and r11.x, r1.z, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    ishr r8.xyzw, r0.yzxw, l(0, 2, 20, 28)
    itof r4.xz, r8.wzwy
    movc r6.z, r0.yyyz, r5.xwwy, l(2.0, 1.0, 0.5, -4.0)
    ige r1.y, -r1.xywx, r2.zywz
    and r12.x, r3.z, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ld_structured r3.xyzw, r9.x, l(128), u0.yxzw
      and r8.x, r1.z, l(7)
      switch r8.x
      case l(1)
      case l(2)
        max r5.xz, -r4.xwyw, r6.wxzy
        umul r1.xz, r2.xyzw, cb0[3].wxwx, l(-2, 7, -1, 1)
        xor r2.zw, r3.zxyy, r2.xwyy
        break
      case l(3)
        frc_sat r7.w, r5.xzxw
        break
      case l(6)
        umul r0.zw, null, r0.xyzw, r1.xyxy
        imad r1.xyzw, r0.ywwy, l(1, 17, 0xFFFF, 6), cb0[5].wyxz
        bfi r1.z, r1.xzzy, l(14, 14, 4, 0x7FFFFFFF), r2.xyxw, r2.zzzw
        movc r6.xz, r2.zxzx, cb1[5].xwzx, r4.xzyz
        break
      endswitch
    endloop
  endloop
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
