ps_5_0
dcl_constantbuffer cb0[1], immediateIndexed
dcl_input_ps constant v0.xyzw
dcl_output o0.xyzw
dcl_temps 4
ftou r0.x, v0.x
and r0.y, r0.x, l(1)
and r1.z, cb0[0].x, l(3)
mov r1.x, l(0)
loop
  uge r1.y, r1.x, r1.z
  if_nz r1.y
    discard_nz r0.y
    if_z r0.y
      mov r2.y, l(4)
      break
    endif
    mov r2.y, l(5)
    break
  endif
  iadd r1.x, r1.x, l(1)
endloop
mov r3.x, r0.y
loop
  ieq r3.y, r3.x, r2.y
  breakc_nz r3.y
  iadd r3.x, r3.x, l(2)
endloop
utof o0.xyzw, r3.xxxx
ret
