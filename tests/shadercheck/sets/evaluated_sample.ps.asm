// A pixel shader that evaluates its float at a sample that the provoking vertex's integers give.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_temps 1
and r0.x, v2.z, l(7)
eval_sample_index o0.xyzw, v1.xyzw, r0.x
ret
