// A pixel shader that evaluates its float at an offset on the grid of sixteenths of a pixel, taken from the provoking
// vertex's integers, and at its centroid; beside them the float at an offset that the shader gives.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
ushr r1.xy, v2.xyxx, l(1, 2, 0, 0)
eval_snapped o0.xyzw, v1.xyzw, r1.xyxx
eval_centroid o1.xyzw, v1.xyzw
eval_snapped r0.xyzw, v1.xyzw, l(7, -8, 0, 0)
mov o2.xyzw, r0.xyzw
ret
