// A pixel shader that reads its position at its centroid, which lies where the covered samples of a pixel that a
// triangle covers in part do: the window coordinates, the depth and w there; beside it the float at the pixel's centre
// and the provoking vertex's integers.
ps_5_0
dcl_input_ps_siv linear noperspective centroid v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
mov o0.xyzw, v0.xyzw
mov o1.xy, v1.xyxx
mov o1.zw, v2.yyyz
ret
