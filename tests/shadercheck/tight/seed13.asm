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
imad r0.xyzw, r9.xxxx, l(2, 8, 8, 15), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 14, 18, 1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(13, 16, 4, 1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 1, 13, -4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r10.x, r0.x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.x, r0.y, l(3)
  mov x0[r8.x + 0].xyzw, r1.xwzx
  ishr r3.yzw, r3.wyzw, r2.wwww
  bfi r0.yw, r0.zyzy, r0.zwyx, r3.yyyx, r2.yxwx
endloop
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r11.x, r1.y, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    bfi r3.xy, r1.ywxw, r1.wyzy, r3.xxxx, r2.xwzy
    ishl r3.xyzw, cb0[0].xyyy, r0.zzzy
  endloop
  and r8.w, cb0[7].w, l(4)
  if_nz r8.w
    bfrev r3.y, l(13, 0x80000000, 3, 15)
    uge r8.w, r1.z, l(2)
    if_nz r8.w
      ilt r8.w, cb0[7].w, l(3)
      breakc_nz r8.w
      break
    endif
    and r8.x, r1.z, l(3)
    mov x0[r8.x + 0].zw, r3.wzxz
  else
    bfi r2.y, r3.wxyz, r1.xzxz, r0.ywwx, l(-1, 7, 0xFFFF, 13)
    usubb r2.xy, r3.zw, r0.xxwx, r0.xyzy
  endif
  umax r3.xyzw, r3.wxyy, r3.wwyx
  ilt r8.w, cb0[7].y, l(6)
  continuec_z r8.w
endloop
and r8.x, r0.w, l(252)
ld_raw r2.yw, r8.x, t0.yxxz
and r8.x, r3.y, l(252)
ld_raw r0.xyz, r8.x, t0.yzww
bfrev r2.zw, r1.xzzy
usubb r3.xz, r0.xz, l(3, 19, 0x7FFFFFFF, 4), r3.xzyz
and r8.x, r1.w, l(3)
mov x0[r8.x + 0].xyzw, r2.yyzw
ilt r8.w, r2.w, l(1)
if_nz r8.w
  ilt r8.w, r3.w, l(7)
  if_z r8.w
    bfrev r1.xyz, r0.zxxx
    and r8.x, r3.z, l(7)
    switch r8.x
    case l(1)
      and r8.x, r0.w, l(3)
      mov x0[r8.x + 0].x, r0.zwww
      and r8.x, r2.y, l(3)
      mov x0[r8.x + 0].w, r0.yyxy
      break
    case l(3)
    case l(4)
      countbits r3.xyzw, r2.xwwx
      and r8.x, r3.z, l(7)
      switch r8.x
      case l(1)
      case l(2)
        and r8.x, r1.w, l(31)
        ld_structured r2.x, r8.x, l(4), t1.ywxy
        break
      case l(4)
        imax r0.w, -r1.xzwz, r3.wzzw
        break
      case l(6)
      case l(7)
        movc r2.z, cb0[7].wxyx, l(1000, 5, 2, 14), r2.yxyz
        and r8.w, r1.x, l(5)
        if_z r8.w
          udiv null, r0.yzw, r3.yzzy, r2.wxzw
          break
        endif
        break
      endswitch
      break
    case l(6)
    case l(7)
      and r8.x, r0.x, l(252)
      ld_raw r0.yw, r8.x, t0.wwyx
      and r8.w, cb0[7].y, l(4)
      if_z r8.w
        min_sat r6.xyzw, r5.yyyw, r5.yzwy
        ishr r8.xyzw, l(18, 16, 0x12345678, 18), l(0, 2, 20, 28)
        itof r4.xz, r8.xzww
        and r8.x, r3.x, l(3)
        mov r2.xyzw, cb0[r8.x + 0].xzxy
      else
        umul null, r1.z, l(9, 5, 11, 7), r3.zxyx
        udiv r1.z, null, r0.xzzw, l(2, 13, -4, 0)
        and r8.x, r0.z, l(1)
        mov r0.xyzw, x0[r8.x + 2].wwxw
      endif
      break
    endswitch
    uge r8.w, r3.z, l(5)
    callc_nz r8.w, l0
  else
    and r8.x, r0.x, l(1)
    mov r3.xyzw, x0[r8.x + 1].zzyx
    call l0
    call l0
    ishl r2.xyz, r2.ywyz, r1.wxwx
  endif
  imad r2.xyzw, r3.zzxz, r2.wzyy, r2.xwyz
  and r8.x, r2.w, l(31)
  ld_structured r1.zw, r8.x, l(4), t1.xxyx
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
label l0
and r8.x, r3.x, l(1)
mov r0.z, x0[r8.x + 0].wyzw
movc r3.x, r0.wzxz, r0.xzzz, r3.zwzx
and r8.x, r1.w, l(3)
mov r1.xz, cb0[r8.x + 0].zxzx
and r8.x, r3.y, l(31)
ld_structured r1.z, r8.x, l(16), t1.xzzz
ret
