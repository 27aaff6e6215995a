// A pixel shader that reads the rasteriser's sample count, as an integer and as a float, and the position of the
// sample that the provoking vertex's integers give.
ps_5_0
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_temps 1
sampleinfo_uint r0.x, rasterizer.x
utof o0.x, r0.x
sampleinfo o0.y, rasterizer.x
and r0.x, v2.w, l(7)
samplepos o0.zw, rasterizer.xxxy, r0.x
ret
