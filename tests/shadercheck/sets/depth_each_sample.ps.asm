// A pixel shader that runs once for each sample and writes a depth and a stencil reference of its own there: the
// interpolated float at its sample, with sample 7 a sixty-fourth further, and the provoking vertex's integers with
// the sample index in the upper half of the byte; beside a colour.
ps_5_0
dcl_input_ps linear sample v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_input_ps_sgv constant v5.x, sampleIndex
dcl_output o0.xyzw
dcl_output oDepth
dcl_output oStencilRef
dcl_temps 2
ieq r1.x, v5.x, l(7)
and r1.x, r1.x, l(0x3c800000)
mad r0.x, v1.y, l(0.5), l(0.25)
add oDepth, r0.x, r1.x
imad r0.y, v5.x, l(16), v2.y
and oStencilRef, r0.y, l(255)
mov o0.xyzw, v1.xyzw
ret
