// The coverage and the provoking vertex's integers, under a coverage mask of those integers: each sample that the
// triangle covers and the mask keeps holds them, the interpolated float beside them at the centroid.
ps_5_0
dcl_input_ps linear centroid v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output oMask
dcl_temps 1
mov o0.x, vCoverage.x
mov o0.yzw, v2.yyzw
mov o1.xyzw, v1.xyzw
or r0.x, v2.x, l(9)
mov oMask, r0.x
ret
