ps_4_0
dcl_input_ps constant v0.xyzw
dcl_output o0.xyzw
dcl_temps 9
ftou r0.y, v0.x
mov o0.xyzw, l(1.0, 2.0, 3.0, 4.0)
loop
  uge r8.w, r0.y, l(3)
  if_z r8.w
    discard_nz r8.w
    break
  endif
  break
endloop
ret
