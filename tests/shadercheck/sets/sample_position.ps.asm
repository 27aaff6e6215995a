// A pixel shader that reads its position at the sample that it runs for: the sample's window coordinates, the depth
// and w there; beside it the float at the pixel's centre and the provoking vertex's integers.
ps_5_0
dcl_input_ps_siv linear noperspective sample v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
mov o0.xyzw, v0.xyzw
mov o1.xy, v1.xyxx
mov o1.zw, v2.yyyz
ret
