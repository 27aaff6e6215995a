cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 1; dcl_thread_group 1, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(12, 12, 5, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(12, 0xFFFF, 0xFFFF, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(4, 10, 17, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1000, 4, 8, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ieq r1.xyzw, -r2.zywy, r1.xzxx
max r6.xz, |r4.xxzz|, r7.zzyz
add r4.yw, |r5.wwwx|, r7.zywy
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r0.ywyx
sync_g_t
udiv null, r8.x, r1.y, l(1)
ld_structured r0.xy, r8.x, l(0), g0.yzyy
sync_g_t
ult r0.zw, r3.zyzx, r1.wzwz
umul r3.yzw, null, r3.wwww, r1.yxyw
uge r8.w, r0.w, l(3)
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
umul null, r3.yzw, r3.yywx, r2.zzxx
firstbit_hi r2.y, r0.wyww
and r8.x, r0.z, l(1)
mov r1.xyzw, x0[r8.x + 2].zzyy
uge r8.w, cb0[7].z, l(5)
if_nz r8.w
else
  and r11.x, r2.y, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    uge r3.z, r1.xxww, r3.yzzz
    sqrt r7.w, r4.zwxy
    udiv r1.y, r2.yw, r3.wyyy, r2.zyzz
    and r8.x, r3.w, l(31)
    ld_structured r2.x, r8.x, l(0), t1.ywyy
  endloop
  iadd r1.z, r0.xxyw, r3.xyww
  umax r3.xyz, r1.xwwy, r0.xwyz
endif
and r8.x, r1.y, l(252)
ld_raw r0.xz, r8.x, t0.yxzz
and r8.x, r0.w, l(3)
mov r3.y, cb0[r8.x + 0].xzyy
ilt r8.w, cb0[7].w, l(2)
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
mul_sat r5.z, -cb1[2].zxyx, r7.xzzz
and r8.w, cb0[7].y, l(5)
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
countbits r1.z, r1.yzww
ilt r8.w, r3.y, l(2)
if_z r8.w
  mad r6.y, l(1.0, 100.0, 0.5, 1.0), r5.wxzy, l(1.0, 1.0, 100.0, -1.0)
  ilt r8.w, cb0[7].y, l(3)
  if_nz r8.w
    ige r1.yzw, -r2.yywx, r2.yyyx
    uge r8.w, r3.x, l(2)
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
    add r4.yzw, |r5.wyyy|, cb1[0].zyzz
  else
    and r12.x, cb0[6].x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      movc r2.zw, r2.wyyy, r2.yyzw, l(13, 6, -4, 9)
      and r8.w, r1.w, l(3)
      if_nz r8.w
        ilt r8.w, r0.y, l(5)
        if_z r8.w
          udiv r0.w, null, r0.yxyw, r1.zzyx
          break
        endif
      endif
      and r8.w, r0.w, l(4)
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
    endloop
    ilt r8.w, r2.w, l(4)
    if_z r8.w
      ilt r8.w, r1.w, l(6)
      if_z r8.w
        imin r0.yzw, cb0[0].xzyz, cb0[4].wwyw
        and r8.x, r3.z, l(1)
        mov r0.y, x0[r8.x + 1].yyyy
      else
        and r8.w, r3.x, l(5)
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
        ineg r3.xz, r0.xwzy
        ishr r2.zw, r0.ywyz, cb0[5].yzzx
        and r8.x, r2.z, l(31)
        ld_structured r3.y, r8.x, l(0), t1.zzwx
      endif
      movc r2.xz, r2.zxxz, l(18, 0x80000000, 1000, -4), r2.xxwy
      imad r2.zw, r3.yyzx, r2.xyww, r2.wwxy
    endif
    ishr r8.xyzw, r2.zwxw, l(0, 2, 20, 28)
    itof r5.xyzw, r8.yxxw
  endif
  and r8.x, r1.z, l(31)
  ld_structured r3.zw, r8.x, l(0), t1.wxww
  mad_sat r7.xyzw, cb1[1].ywzw, r4.zxwz, r4.ywwx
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
