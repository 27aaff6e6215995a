vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 18; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(-3, -1, 0, 0x12345678), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 0x12345678, 6, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(4, 12, 17, -3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(10, 15, 0xFFFF, 19), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imul null, r3.xy, r1.yyzx, l(15, 5, 4, 5)
and r8.x, r0.x, l(3)
iadd r0.xy, icb[r8.x + 0].ywxy, r1.wxyw
and r8.x, r3.x, l(31)
ld_structured r0.xz, r8.x, l(4), t1.zywz
and r10.x, r2.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ilt r8.w, r2.w, l(5)
  if_nz r8.w
    and r12.x, r1.y, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      and r13.x, r0.w, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        and r8.x, r2.x, l(3)
        iadd r3.xyzw, icb[r8.x + 0].zwwz, r0.yzxx
        and r8.w, r1.w, l(1)
        breakc_z r8.w
        and r8.x, r1.x, l(3)
        iadd r1.x, icb[r8.x + 0].zyzy, r3.xzxx
      endloop
      uge r8.w, r3.w, l(3)
      continuec_nz r8.w
      ishr r0.yw, l(-4, 0x7FFFFFFF, 18, 13), r0.yxxy
      ieq r3.xyzw, r0.wxyx, r0.wzyx
    endloop
    uge r8.w, r0.w, l(7)
    if_nz r8.w
      iadd r0.xyzw, r3.zyyz, r3.xyxy
      xor r0.xyz, l(8, 19, -3, 10), r3.zyyw
      and r8.x, r2.w, l(1)
      mov r0.zw, x0[r8.x + 0].yzwz
    else
      and r8.x, r3.x, l(7)
      switch r8.x
      case l(1)
        and r8.x, r3.x, l(1)
        mov r1.y, x0[r8.x + 0].zyxw
        imin r3.xyzw, r3.zzxx, r1.zwwz
        break
      case l(4)
      case l(5)
        round_ni r4.xy, r6.zyzw
        and r8.x, r3.z, l(3)
        iadd r3.yzw, icb[r8.x + 0].wwwy, r1.yxxx
        break
      endswitch
      ubfe r3.xyz, r1.xwzz, r0.yxyy, l(9, 3, 12, 11)
      and r8.x, r0.w, l(252)
      ld_raw r3.z, r8.x, t0.zwxx
      ilt r3.yzw, r2.zwxw, r0.yzyx
    endif
  else
    and r8.x, r1.x, l(7)
    switch r8.x
    case l(1)
      and r13.x, r3.w, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        and r8.x, r1.z, l(3)
        iadd r1.yzw, icb[r8.x + 0].xzzw, r3.zwwx
        and r8.x, r1.y, l(3)
        mov r2.x, cb0[r8.x + 4].wxyx
        ishr r2.w, r0.yyyx, r0.zxyy
        and r8.x, r1.w, l(3)
        mov r1.yw, cb0[r8.x + 0].wzxz
      endloop
      lt r8.xyzw, |r5.xwwx|, |r7.wyyw|
      and r7.x, r8.xyzw, r4.zzyy
      break
    case l(3)
      dp3 r6.xyzw, -r6.zxww, |r5.wyyx|
      break
    default
      and r8.w, r2.w, l(6)
      if_z r8.w
        ieq r0.w, r0.yzyw, l(0x80000000, 0x12345678, 16, 4)
        bfi r1.xyzw, r2.wxxw, r1.zyxz, r0.zxzy, cb0[6].wxyx
        udiv r0.xy, null, cb0[6].xzwz, l(1000, 0xFFFF, 0x80000000, 5)
        mov r0.y, cb0[5].xzzz
      endif
      ilt r8.w, r0.z, l(7)
      if_nz r8.w
        or r3.xyzw, cb0[6].zxwz, r1.yyzx
        continue
      endif
      dp3 r7.xyzw, r4.zwxx, r5.yzyw
      break
    endswitch
    max_sat r7.x, cb1[7].yyyx, cb1[1].yyxy
    ishr r8.xyzw, r0.wxww, l(0, 2, 20, 28)
    itof r6.xyz, r8.zwyx
  endif
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
