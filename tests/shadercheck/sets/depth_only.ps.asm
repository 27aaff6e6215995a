// A depth and a stencil reference with no colour, which show in the depth-stencil target alone.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output oDepth
dcl_output oStencilRef
dcl_temps 1
mad oDepth, v1.y, l(0.5), l(0.25)
and oStencilRef, v2.w, l(255)
ret
