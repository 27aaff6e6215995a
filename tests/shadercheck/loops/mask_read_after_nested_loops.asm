vs_5_0
dcl_input v0.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 6
mov o0.xyzw, v0.xyzw
ftoi r0.xyz, v0.xyzx
and r0.xyz, r0.xyzx, l(7, 3, 3, 0)
mov r5.x, l(0)
loop
  mov r4.x, l(0)
  loop
    mov r1.x, l(0)
    loop
      ige r2.x, r1.x, r0.x
      breakc_nz r2.x
      iadd r1.x, r1.x, l(1)
    endloop
    iadd r4.x, r4.x, l(1)
    ige r3.x, r4.x, r0.y
    breakc_nz r3.x
  endloop
  iadd r5.x, r5.x, l(1)
  ige r3.y, r5.x, r0.z
  breakc_nz r3.y
endloop
movc o1.xyzw, r2.xxxx, l(1,1,1,1), l(2,2,2,2)
