ps_5_0
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_temps 3
mov r0.x, v0.x
ftou r1.xy, v0.xyxx
and r1.x, r1.x, l(1)
discard_nz r1.x
iadd r1.y, r1.y, l(1)
mov r2.x, l(0)
loop
  uge r2.y, r2.x, r1.y
  breakc_nz r2.y
  add r0.x, r0.x, l(8.0)
  iadd r2.x, r2.x, l(1)
endloop
deriv_rtx r0.y, r0.x
mov o0.xyzw, r0.xyxy
