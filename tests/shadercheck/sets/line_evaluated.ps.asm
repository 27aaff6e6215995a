// What a line's pixel evaluates: the float with perspective at an offset on the grid of sixteenths of a pixel that the
// first end's integers give, the one without at an offset that the shader gives and at a sample whose index the
// integers give, and the first at its centroid.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective v2.xyzw
dcl_input_ps constant v3.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 2
ushr r1.xy, v3.xyxx, l(1, 2, 0, 0)
eval_snapped o0.xyzw, v1.xyzw, r1.xyxx
eval_snapped o1.xyzw, v2.xyzw, l(7, -8, 0, 0)
eval_centroid o2.xyzw, v1.xyzw
and r0.x, v3.z, l(7)
eval_sample_index o3.xyzw, v2.xyzw, r0.x
ret
