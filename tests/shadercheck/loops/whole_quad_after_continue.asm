ps_5_0
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 12
ftou r1.xy, v3.xyxx
and r1.z, r1.x, l(1)
ult r1.w, r1.x, l(100000)
mov r10.x, l(0)
mov r3.xyzw, l(0, 0, 0, 0)
mov r5.xyzw, l(0, 0, 0, 0)
mov r7.xyzw, l(0, 0, 0, 0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  iadd r10.x, r10.x, l(1)
  iadd r7.x, r7.x, l(100)
  ieq r4.x, r10.x, r1.z
  continuec_nz r4.x
  iadd r6.x, r7.x, l(1)
  imul null, r6.y, r7.x, l(2)
  iadd r3.y, r3.y, r6.y
  mov r7.x, r6.x
  if_nz r1.w
    deriv_rtx r5.xyz, l(-4.0, 2.0, 2.0, 0.5)
  endif
endloop
mov o0.xyzw, r3.xyzw
mov o1.xyzw, r5.xyzw
ret
