vs_5_0
dcl_input v0.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
mov o0.xyzw, v0.xyzw
mov r0.x, l(0)
mov r1.x, l(0)
loop
  ige r2.x, r1.x, l(8)
  breakc_nz r2.x
  iadd r0.x, r0.x, l(7)
  iadd r1.x, r1.x, l(1)
endloop
mov o1.xyzw, r0.xxxx
