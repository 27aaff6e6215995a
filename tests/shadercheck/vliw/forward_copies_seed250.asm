cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_uav_structured_opc u2, 4
dcl_resource_raw t0
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 80; dcl_thread_group 80, 1, 1
dcl_input vThreadID.x
mov r9.x, vThreadID.x
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(0xFFFF, 8, 5, 15), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(18, 31, 31, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(6, 8, 0xFFFF, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ilt r2.yw, r2.wyyz, l(3, 3, 2, 1000)
ine r6.z, r4.wxxy, r4.xyzw
and r8.x, r0.z, l(7)
switch r8.x
case l(0)
case l(1)
  and r8.w, r3.z, l(6)
  if_z r8.w
    and r2.xw, r1.zzzz, r0.zxzy
  else
    and r3.xyzw, r0.zxzy, r1.zzzz
  endif
  and r0.z, r0.xyzw, r0.xyzw
  eq r8.xyzw, r4.ywzz, cb1[6].yxwx
  and r5.xw, r8.xyzw, r5.xzwx
  imul null, r8.xyzw, r1.xyzw, r1.ywzz
  iadd r0.xyzw, r8.xyzw, r0.zwxy
  break
case l(3)
case l(4)
  imm_atomic_consume r4.w, u2
  store_structured u2.x, r4.w, l(0), r1.w
  mul r8.yw, -r6.wwzy, |cb1[4].xyzw|
  add r4.yw, r8.xyzw, cb1[4].xxyz
  ine r3.yzw, r3.yyyy, r2.wyww
  eq r8.yw, -r5.wwzy, l(0.5, 0.0, 2.0, 0.25)
  and r4.yw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
  uge r8.w, cb0[7].w, l(1)
  breakc_nz r8.w
  and r8.y, r3.w, l(252)
  ld_raw r0.y, r8.y, t0.wxzy
  ilt r8.w, cb0[7].y, l(5)
  if_nz r8.w
    and r8.z, r1.y, l(1)
    mov r3.yz, x0[r8.z + 2].zzzz
    and r8.x, r2.z, l(3)
    mov x0[r8.x + 0].xyzw, cb0[6].xyzw
    mul r5.xw, l(0.25, 0.5, 0x7FC00000, 7.25), r4.xzxz
    uge r8.w, cb0[7].z, l(7)
    breakc_z r8.w
    break
  endif
  break
case l(6)
case l(7)
  umax r8.zw, r0.xyzw, l(3)
  imin r1.zw, r8.xyzw, l(61)
  ishr r1.xyw, cb0[2].wwwz, r3.xyzw
  mul r8.xyzw, r5.xyzw, -r7.xyyy
  add r6.xyzw, r8.xyzw, r7.xyzw
  and r8.w, r2.x, l(6)
  if_z r8.w
    iadd r3.xyw, r1.zzzz, r2.xyzw
  else
    iadd r0.y, r2.xyzw, r1.zzzz
  endif
  iadd r2.w, r0.xyzw, cb0[7].wwzw
  break
default
  udiv r1.xyzw, r2.xyzw, cb0[5].ywzx, r2.xyzw
  swapc r2.xy, r0.xyzw, r1.wyzz, r2.xyzw, r1.xyzw
  sync_ugroup
  max r7.xy, |r6.zzyy|, r4.xyzw
  itof r4.xyzw, r2.xyzw
  min r7.z, -r4.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  div r7.xyzw, r5.xyzw, l(-1.0, 7.25, 100.0, 0x00800000)
  itof r7.yzw, l(-2, 10, 17, 9)
  round_ne r8.xy, cb1[2].xyzw
  ftou r4.xy, r8.xyzw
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
