cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(0x80000000, 0x80000000, 15, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x12345678, 9, 0x12345678, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1, 18, -2, 14), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-2, 0x7FFFFFFF, -3, -2), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
xor r1.y, r0.wzwx, r1.wwxy
and r8.x, r1.y, l(3)
mov x0[r8.x + 0].yw, r0.xwzx
ult r0.yw, r0.xwyy, r1.yyyy
and r10.x, r3.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r0.xyzw, r3.wxwy, r2.xyyx
endloop
ishr r8.xyzw, r2.xxzx, l(0, 2, 20, 28)
itof r4.xy, r8.wzzx
and r8.x, r1.y, l(31)
ld_structured r1.xy, r8.x, l(0), t1.wyxx
ige r3.xy, l(-1, 0x80000000, 12, 16), -r0.wwxx
ineg r1.yw, r2.xyzw
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r0.zyzx
sync_g_t
udiv null, r8.x, r3.w, l(32)
ld_structured r1.zw, r8.x, l(0), g0.wxxx
sync_g_t
and r10.x, r3.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ishr r0.xyzw, r3.xyzz, r1.xwwy
  mad r5.xz, r7.xxyz, r4.xzxz, l(-1.0, 1.0, -1.0, 0.5)
  iadd r1.xy, -r3.zwxw, cb0[4].ywwy
endloop
atomic_umax u1, l(8), r3.y
ult r0.xy, r0.wzxy, r3.xxxw
ishl r3.zw, r1.xyzw, cb0[0].ywxy
and r2.yzw, r1.zyzz, r1.zwzz
bfi r3.zw, cb0[5].wxxy, r1.wxzw, r1.xxzx, cb0[3].xyzx
and r8.w, r0.x, l(2)
if_nz r8.w
  movc r4.yw, r1.xzzw, r7.yyzx, r4.zzxz
  and r8.x, r2.w, l(3)
  mov x0[r8.x + 0].w, r3.xxxx
  ilt r8.w, cb0[7].z, l(2)
  if_nz r8.w
    ult r0.xyzw, r1.xzyy, r1.wyzw
    and r8.x, r1.w, l(3)
    iadd r3.xy, icb[r8.x + 0].wwyy, r2.zyzx
    umul r3.y, null, r3.xzwy, r3.wxxz
  endif
  and r8.x, r3.z, l(1)
  mov r1.w, x0[r8.x + 1].zxwy
else
endif
firstbit_lo r3.zw, r2.wyyx
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ishr r8.xyzw, r1.wzzx, l(0, 2, 20, 28)
  itof r5.xz, r8.xxyx
  mad_sat r5.yw, cb1[3].wwwz, -r4.wzxz, r4.wwyx
  ilt r2.x, -cb0[7].yxxz, l(0, 0xFFFF, 0x7FFFFFFF, 14)
endloop
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), l(-2, 6, 0, -4)
sync_g_t
udiv null, r8.x, r0.w, l(32)
ld_structured r2.zw, r8.x, l(0), g0.ywzx
sync_g_t
dp2 r6.xyz, r7.xzwy, r6.zyyy
uge r8.w, cb0[7].x, l(4)
if_z r8.w
  and r11.x, cb0[6].x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    umul r0.xyz, null, r3.wwzy, r1.ywyz
  endloop
  and r8.x, r0.y, l(3)
  mov r0.xyz, cb0[r8.x + 4].yyzz
  umax r2.yw, r0.wzxz, l(2, 15, 11, -3)
  round_pi_sat r7.x, |r4.wxxx|
else
  div r4.xy, |r4.yxyz|, r6.zxzx
  ilt r8.w, r1.y, l(5)
  callc_z r8.w, l0
  and r8.x, r1.z, l(3)
  iadd r2.xyzw, icb[r8.x + 0].zyyx, l(0x12345678, 1, 0x12345678, 5)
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
label l0
and r8.x, r2.w, l(3)
mov x0[r8.x + 0].xyzw, r1.yyzw
bfi r0.xz, cb0[5].zxxx, r0.wxzz, r2.xzxw, l(19, 0x7FFFFFFF, -3, -1)
ret
