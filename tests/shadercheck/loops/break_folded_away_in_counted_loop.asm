vs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_output o4.xyzw
imad r1.xyzw, r9.xxxx, l(-3, 9, 8, 12), cb0[1].xyzw
or r3.yzw, cb0[7].xyzw, l(-2, -1, 10, 2)
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(6)
    breakc_nz r11.z
    mov r12.x, l(0)
    and r12.y, cb0[0].x, l(5)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      mov r0.xzw, cb0[r12.x + 1].xyzw
      iadd r12.x, r12.x, l(1)
    endloop
    ilt r8.w, r3.y, l(5)
    if_z r8.w
      udiv r3.xyzw, r0.yzw, l(1, 0x7FFFFFFF, 12, 0x80000000), l(7)
      and r8.w, r3.y, l(4)
      if_nz r8.w
        break
      endif
    endif
    and r8.x, r1.z, l(7)
    switch r8.x
    case l(1)
      umad r2.y, l(-1, 1000, 5, 9), r3.xwxx, r3.wwww
    endswitch
    firstbit_shi r3.yz, r2.xyzw
    iadd r11.x, r11.x, l(1)
  endloop
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
