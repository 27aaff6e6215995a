// A pixel shader that runs once for each sample: its sample index and coverage, the interpolated float at its sample,
// and the provoking vertex's integers.
ps_5_0
dcl_input_ps linear sample v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_input_ps_sgv constant v5.x, sampleIndex
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
mov o0.xyzw, v1.xyzw
imad r0.x, v5.x, l(256), vCoverage.x
mov o1.x, r0.x
mov o1.yzw, v2.yyzw
ret
