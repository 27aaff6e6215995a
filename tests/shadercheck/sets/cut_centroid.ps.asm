// Floats at the centroid, with perspective and without, beside the coverage; a pixel that the triangle covers in
// part takes them where its covered samples lie, and one that it covers whole at its centre.
ps_5_0
dcl_input_ps linear centroid v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
mov o0.xyzw, v1.xyzw
utof o1.x, vCoverage.x
mov o1.yz, v2.xxyx
ret
