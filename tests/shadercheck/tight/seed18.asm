cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 1; dcl_thread_group 1, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(13, 6, -4, 0x7FFFFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(9, 0x80000000, -2, 16), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, 3, 8, 13), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-3, 2, 17, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
umin r1.y, r2.zzyw, r3.zxww
ishr r3.z, cb0[5].zywx, r3.yyzw
and r8.x, r3.w, l(7)
switch r8.x
case l(1)
case l(2)
  ne r8.xyzw, r6.xxzy, r6.wwxy
  and r7.xyzw, r8.xyzw, r7.wxyw
  break
case l(6)
  ishl r1.z, r2.xxyz, r2.xxzx
  and r8.x, r2.x, l(252)
  ld_raw r2.yzw, r8.x, t0.xzxw
  and r11.x, r2.y, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    store_structured u0.x, r9.x, l(128), r2.wzyz
    xor r0.y, r2.xzyy, cb0[5].zzww
    and r12.x, cb0[6].x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ld_structured r3.yw, r9.x, l(128), u0.zwwx
      uge r8.w, r1.z, l(7)
      if_z r8.w
        umin r3.yzw, r2.zzxz, cb0[6].zwwx
        movc r5.zw, r2.yywz, |cb1[7].xwwy|, r7.zxyz
        and r1.z, l(13, 7, 13, 11), r3.zzwx
        and r8.x, r1.z, l(1)
        mov r1.x, x0[r8.x + 1].xwxw
      else
        firstbit_shi r0.xz, r0.xyyz
      endif
    endloop
  endloop
  ilt r8.w, r2.z, l(1)
  breakc_nz r8.w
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
