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
imad r0.xyzw, r9.xxxx, l(6, 6, 13, 11), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 6, 11, 0x80000000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, 7, 18, 0xFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 6, 0, 9), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
uge r8.w, r0.y, l(1)
if_nz r8.w
  iadd r1.xy, r2.xxwx, r2.xzwx
  lt r8.xyzw, cb1[5].xwzz, r6.zyww
  and r7.xz, r8.xyzw, l(0.0, 1.0, 1.0, 2.0)
  sqrt r6.y, l(7.25, -1.0, 100.0, 100.0)
else
  and r8.x, r0.z, l(7)
  switch r8.x
  case l(0)
  case l(1)
    uge r8.w, r2.y, l(6)
    if_z r8.w
      movc r5.x, r0.zxwx, |r7.zxyx|, -r5.yxzw
      and r8.x, r3.x, l(31)
      ld_structured r1.xyz, r8.x, l(0), t1.wzzz
      and r13.x, r0.w, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        and r8.x, r3.x, l(1)
        mov r3.xyz, x0[r8.x + 1].zyww
      endloop
      break
    endif
    imul r3.zw, r0.xyzw, r1.yywy, r2.zxwy
    uge r8.w, r2.x, l(3)
    if_z r8.w
      umad r1.yw, r3.wyzz, l(19, -1, 0x80000000, 0x12345678), r3.xwzw
      and r8.x, r0.x, l(3)
      mov r1.xyzw, cb0[r8.x + 4].wxzw
      break
    endif
    imin r1.zw, -r0.zzwx, -r3.ywzw
    break
  case l(3)
  case l(4)
    ishl r1.yw, r1.wzzy, r3.xxww
    bfi r3.yzw, l(13, -4, 0x12345678, -3), r0.wyyw, r0.zzzx, l(4, 19, 12, 0x80000000)
    uge r8.w, r1.z, l(3)
    if_z r8.w
      and r13.x, r2.x, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        ishr r8.xyzw, cb0[1].yzzy, l(0, 2, 20, 28)
        itof r4.w, r8.zwww
        and r8.x, r1.w, l(1)
        mov r3.xyzw, x0[r8.x + 2].xwxx
      endloop
      movc r3.xz, r0.xzzz, r3.zwzy, r3.xyww
      ilt r8.w, r1.x, l(7)
      if_z r8.w
        umul r2.yw, r3.z, l(-2, 11, 1000, 17), r0.zyxz
        udiv r2.xyz, r3.z, l(15, -3, 11, 16), cb0[7].xzxw
      endif
    endif
    and r8.x, r1.z, l(3)
    mov x0[r8.x + 0].w, r0.xwxw
    break
  case l(5)
  case l(6)
    and r8.x, r0.w, l(31)
    ld_structured r1.zw, r8.x, l(0), t1.yzyy
    and r12.x, cb0[6].x, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ilt r8.w, cb0[7].z, l(2)
      if_nz r8.w
        uge r8.w, r1.x, l(2)
        if_nz r8.w
          firstbit_lo r2.zw, r0.zzxx
          umad r2.yw, l(6, 0x80000000, 12, 6), cb0[7].xwxw, r0.zzyy
          uge r8.w, cb0[7].y, l(6)
          if_z r8.w
            ieq r1.xy, r0.ywwx, cb0[3].zxww
            break
          endif
          and r8.w, r3.z, l(6)
          breakc_z r8.w
          continue
        endif
        ishr r8.xyzw, r2.yzxz, l(0, 2, 20, 28)
        itof r5.w, r8.zxzx
      endif
      ishr r8.xyzw, r1.wywy, l(0, 2, 20, 28)
      itof r4.xyzw, r8.wzww
      and r13.x, r0.y, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        firstbit_shi r1.z, r2.xxzz
      endloop
      mad r6.z, |r7.wzyy|, l(2.0, -1.0, 100.0, 7.25), |r6.wzxx|
    endloop
    and r8.x, r3.y, l(7)
    switch r8.x
    case l(1)
      break
    case l(3)
    case l(4)
      mad_sat r4.y, r6.zwzx, l(7.25, 1.0, 100.0, 2.0), r6.wxzy
      uge r0.yzw, r1.zyzx, r0.wxyx
      ilt r8.w, r2.z, l(5)
      if_z r8.w
        and r8.x, r1.x, l(3)
        mov x0[r8.x + 0].yzw, r2.zzxz
        bfi r3.x, l(12, 19, 14, 3), cb0[1].zyzz, r0.wwwx, r3.wzzx
        umax r2.xz, r3.xywx, r0.zxyw
        and r8.w, cb0[7].z, l(7)
        breakc_nz r8.w
      endif
      round_ne r5.z, |r6.xzyx|
      break
    case l(6)
    case l(7)
      mov r7.z, l(0.3, -4.0, 2.0, -1.0)
      break
    default
      movc r0.xyzw, r0.xwwx, r1.yzxy, l(1000, 12, 3, 4)
      bfi r1.xyzw, l(16, 19, 17, 6), cb0[2].wwxz, r1.zwxy, r2.xxyw
      break
    endswitch
    break
  default
    div_sat r7.y, -|r6.wwwy|, l(0.5, 0.3, 0.0, 0.3)
    lt r8.xyzw, l(7.25, -1.0, -4.0, -1.0), -r4.zwyy
    and r5.xyz, r8.xyzw, r4.wwyz
    break
  endswitch
  and r8.w, cb0[7].x, l(5)
  callc_nz r8.w, l0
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
uge r8.w, cb0[7].z, l(7)
if_nz r8.w
  rcp r5.yw, r4.wzxy
  umul r3.z, r0.z, r0.zzzy, cb0[3].zxxz
endif
and r8.x, r3.z, l(252)
ld_raw r1.xyzw, r8.x, t0.xywz
and r14.x, r1.x, l(3)
loop
  breakc_z r14.x; iadd r14.x, r14.x, l(-1)
  and r8.x, r3.y, l(3)
  iadd r3.xz, icb[r8.x + 0].zzzx, cb0[3].wzyz
  movc r1.x, r0.wzww, cb0[4].xwyw, r2.wywy
endloop
and r8.x, r2.z, l(3)
mov r2.xyzw, cb0[r8.x + 0].yzyy
ret
