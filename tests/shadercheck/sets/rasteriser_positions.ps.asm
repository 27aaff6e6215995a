// A pixel shader that reads the position of a sample of the rasteriser, whose index the provoking vertex's integers
// give, and of its last sample, and nothing else of its samples.
ps_5_0
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_temps 1
and r0.x, v2.z, l(7)
samplepos o0.xy, rasterizer.xyxx, r0.x
samplepos o0.zw, rasterizer.zwxy, l(3)
ret
