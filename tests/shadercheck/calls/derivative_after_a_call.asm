ps_5_0
dcl_constantbuffer cb0[8], immediateIndexed
dcl_input_ps linear noperspective v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 9
mov r3.xyzw, cb0[1].xyzw
mov r7.xyzw, l(0, 0, 0, 0)
and r8.xyzw, cb0[0].xyzw, l(1, 2, 4, 8)
if_z r8.x
  if_z r8.y
    if_z r8.z
      iadd r3.x, r3.x, l(1)
    endif
    call l0
    and r8.xy, r3.xyxx, l(15, 15, 0, 0)
    iadd r8.xy, r8.xyxx, l(-8, -8, 0, 0)
    eval_snapped r7.xyw, v1.xyzw, r8.xyxx
  endif
endif
mov o0.xyzw, r7.xyzw
mov o1.xyzw, r3.xyzw
ret
label l0
if_nz r8.w
  iadd r3.y, r3.y, l(3)
endif
ret
