ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_input_ps constant v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 14
mov r9.x, v0.x
mov r1.xyzw, l(2, 5, 3, 8)
mov r2.xyzw, l(3, 7, 6, 9)
mov r3.xyzw, l(4, 9, 9, 10)
mov r11.xyzw, l(12, 25, 33, 18)
imad r0.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
or r8.w, r8.w, l(8)
imad r1.xyzw, r9.xxxx, l(18, 32, 1, 32), cb0[1].xyzw
mov r8.xy, l(8, 8, 0, 0)
and r8.x, r8.x, l(7)
mov r3.xyzw, cb0[r8.x + 0].xyzw
and r8.x, r0.w, l(7)
switch r8.x
case l(0)
  and r3.w, r8.xyzw, l(1, 1, 1, 1)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    swapc r2.yz, r0.xyzw, r3.xyzw, r2.xxww, cb0[4].xyzw
    if_nz r8.w
      swapc r0.xyzw, r2.y, r1.xyzw, r2.xyzw, r3.xyzw
      break
    endif
  endloop
endswitch
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
ret
