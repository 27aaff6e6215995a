ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_input_ps constant v0.xyzw; dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 18; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(5, 15, 6, 16), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 3, 17, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, 18, 6, 3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x7FFFFFFF, 4, 3, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imin r0.x, r0.wwyw, r1.xywx
and r8.x, r0.x, l(7)
switch r8.x
case l(0)
  ilt r8.w, r2.w, l(7)
  if_z r8.w
    and r12.x, cb0[6].x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ishr r8.xyzw, r2.wwzy, l(0, 2, 20, 28)
      itof r6.z, r8.xxyy
      ishl r3.y, r2.yxwz, r0.wxzz
    endloop
    and r8.x, r2.w, l(7)
    switch r8.x
    case l(1)
      ubfe r1.xz, l(9, -1, 1000, 0), l(18, 19, 10, 19), r1.wyyz
      break
    case l(4)
      and r8.x, r0.y, l(31)
      ld_structured r2.zw, r8.x, l(0), t1.xxyx
      ilt r8.w, r3.w, l(4)
      if_z r8.w
        and r8.x, r2.w, l(3)
        mov x0[r8.x + 0].w, cb0[6].yyyw
      endif
      bfi r1.yzw, r3.xxwz, r2.yzyx, r2.zyxz, r0.wzzz
      ine r3.zw, l(0xFFFF, 0x7FFFFFFF, 0xFFFF, 2), cb0[0].yzxy
      break
    case l(5)
      and r8.x, r2.z, l(3)
      iadd r1.w, icb[r8.x + 0].zywx, r0.xwzy
      break
    case l(6)
      and r8.x, r1.z, l(1)
      mov r0.y, x0[r8.x + 2].zzyw
      and r8.w, r0.x, l(4)
      if_nz r8.w
        and r8.x, r3.y, l(31)
        ld_structured r0.x, r8.x, l(0), t1.wzyw
        and r8.x, r3.z, l(3)
        mov r1.xyzw, cb0[r8.x + 4].ywxw
        and r8.x, r1.x, l(31)
        ld_structured r3.xyz, r8.x, l(0), t1.yzyz
        ieq r0.x, -r2.xwwz, r2.wxyz
      endif
      add r6.xyz, -r7.xxxx, |r6.yxyy|
      bfrev r1.z, r0.xzww
      break
    endswitch
    and r8.x, r0.x, l(7)
    switch r8.x
    case l(1)
    case l(2)
      and r8.x, r1.z, l(252)
      ld_raw r1.xyzw, r8.x, t0.zxzw
      udiv r0.xz, r1.x, r2.zzxx, cb0[1].zxyx
      iadd r0.xyzw, l(13, 6, 18, 14), r1.wxwz
      break
    case l(6)
      and r8.x, r2.z, l(252)
      ld_raw r0.xz, r8.x, t0.zwxy
      and r8.x, r2.w, l(7)
      switch r8.x
      case l(0)
        and r8.x, r2.z, l(3)
        iadd r1.z, icb[r8.x + 0].xyyx, r1.zzzw
        and r8.w, cb0[7].w, l(4)
        if_nz r8.w
          udiv null, r3.xz, l(-4, 3, 2, 0x80000000), r0.zwxy
          iadd r1.y, r1.xywx, -r1.zwww
          break
        endif
        break
      case l(2)
        ieq r0.x, r1.zyzz, r3.xxzw
        break
      case l(5)
        bfrev r0.yw, r0.yyyz
        bfi r1.z, r2.wxwz, r0.zzyx, l(-1, 19, 1000, 5), r1.xxyx
        break
      default
        ine r0.xyz, r2.zyzw, r0.wwzx
        uge r8.w, r0.w, l(3)
        breakc_z r8.w
        bfrev r2.yw, cb0[1].ywyy
        break
      endswitch
      umul r1.yw, r2.z, cb0[3].xwww, r0.xwwy
      umad r2.yzw, l(-3, 19, 10, 1000), r1.yyxx, r3.xxxy
      break
    endswitch
  endif
  and r8.x, r2.w, l(3)
  mov x0[r8.x + 0].yw, r3.xxyx
  firstbit_hi r0.x, r2.zwxx
  and r8.x, r2.z, l(1)
  mov r2.xy, x0[r8.x + 1].xxxy
  break
case l(1)
  dp2 r7.w, r7.wwyy, l(7.25, 0.5, 7.25, 0.5)
  add r5.xyzw, r5.zzyw, r4.yzww
  ilt r8.w, r0.z, l(6)
  if_nz r8.w
    ieq r0.xyzw, l(0x80000000, -1, 10, 14), -r3.zxzw
    ilt r8.w, r1.w, l(4)
    if_z r8.w
      ishr r8.xyzw, r0.zywy, l(0, 2, 20, 28)
      itof r4.xy, r8.wyxz
      break
    endif
    break
  endif
  break
case l(2)
  div r6.xyzw, r7.xwxz, r5.xzwy
  and r8.x, r1.w, l(31)
  ld_structured r3.yw, r8.x, l(4), t1.zzxz
  and r0.y, cb0[4].zxyz, l(1, 3, 6, 0x7FFFFFFF)
  imul null, r2.z, r2.zxyw, r2.wxxx
  break
case l(6)
case l(7)
  mad r6.yw, cb1[6].xyyy, |cb1[0].zwyy|, r7.yxxz
  break
default
  add r6.w, r4.yzyx, r7.xwyz
  break
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
