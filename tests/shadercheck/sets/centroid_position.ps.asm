// A pixel shader that reads its position at its centroid, which lies where the covered samples of a pixel that a
// triangle covers in part do: the window coordinates, the depth and w there, and where in the pixel the centroid
// lies; beside them the float at the centroid.
ps_5_0
dcl_input_ps_siv linear noperspective centroid v0.xyzw, position
dcl_input_ps linear centroid v1.xy
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
frc r0.xy, v0.xyxx
mov o0.xyzw, v0.xyzw
mov o1.xy, r0.xyxx
mov o1.zw, v1.xxxy
ret
