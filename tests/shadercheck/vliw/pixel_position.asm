ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_temps 1
add r0.xyzw, v0.xyzw, v1.xyzw
mov o0.xyzw, r0.xyzw
ret
