cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 7; dcl_thread_group 7, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(-1, 19, 13, 3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 6, 12, 2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(12, 0x7FFFFFFF, 4, 3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1000, 0, 3, 0x7FFFFFFF), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ine r0.yw, r0.zxyz, -r2.ywww
iadd r0.x, r3.yxxx, r2.ywxy
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r3.xyxw
sync_g_t
udiv null, r8.x, r1.w, l(7)
ld_structured r3.w, r8.x, l(0), g0.ywwx
sync_g_t
ilt r8.w, r3.z, l(2)
if_nz r8.w
  ilt r8.w, r3.z, l(7)
  if_z r8.w
    ilt r8.w, r3.x, l(6)
    callc_nz r8.w, l0
    ieq r3.xz, r0.xyxw, -r0.xwxz
  else
    max r4.xyz, r5.xzzy, r7.wyzw
    and r12.x, r1.y, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      uge r8.w, r0.z, l(3)
      continuec_nz r8.w
      not r0.y, r2.zyyw
      store_structured u0.xyzw, r9.x, l(128), l(2, 0xFFFF, 11, 1000)
    endloop
    bfi r3.z, l(9, 10, 16, 0x80000000), r3.yxxy, r3.yzyz, r3.wzwx
  endif
  uge r1.xy, r3.wyyx, r3.zyyz
else
  iadd r1.zw, r3.ywzx, cb0[1].zyyw
  round_z_sat r6.xyzw, r6.wxxw
endif
and r8.w, cb0[7].z, l(3)
if_z r8.w
  umad r0.xyzw, r0.xxxy, r0.zxww, r1.xywz
else
  and r8.x, r0.w, l(252)
  ld_raw r1.zw, r8.x, t0.yzzx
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
and r3.xyzw, r0.zwzz, r3.yyxw
ret
