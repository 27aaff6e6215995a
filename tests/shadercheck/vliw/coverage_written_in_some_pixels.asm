ps_5_0
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oMask
dcl_temps 1
mov o0.xyzw, v1.xyzw
lt r0.x, v1.x, l(0.5)
if_nz r0.x
  mov oMask, l(5)
endif
ret
