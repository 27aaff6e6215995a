ps_5_0
dcl_constantbuffer cb1[4], immediateIndexed
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_output o0.xyzw
dcl_temps 5
ftou r1.xy, v3.xyxx
and r1.z, r1.x, l(1)
bfi r1.z, l(1), l(1), r1.y, r1.z
mov r0.x, l(0)
mov r2.xyzw, l(0, 0, 0, 0)
loop
  uge r0.z, r0.x, l(4)
  breakc_nz r0.z
  utof r3.x, r0.x
  add r3.x, r3.x, v3.x
  ieq r0.w, r0.x, r1.z
  if_nz r0.w
    deriv_rtx r2.x, r3.x
    deriv_rty r2.y, |cb1[3].xyzw|
  endif
  iadd r0.x, r0.x, l(1)
endloop
mov o0.xyzw, r2.xyzw
ret
