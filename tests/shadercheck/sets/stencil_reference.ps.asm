// A stencil reference of the provoking vertex's integers beside a colour, without a depth: the depth-stencil target
// keeps the rasterised depth, each sample its own.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output oStencilRef
dcl_temps 1
iadd r0.x, v2.z, v2.w
and oStencilRef, r0.x, l(255)
mul o0.xyzw, v1.xyzw, l(2.0, 2.0, 2.0, 2.0)
ret
