ps_5_0
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oMask
dcl_temps 1
mov o0.xyzw, v1.xyzw
ret
