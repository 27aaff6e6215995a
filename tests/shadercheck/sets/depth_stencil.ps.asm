// A depth made of the interpolated floats, some of it past the viewport's depths, which the target clamps it to, and
// a stencil reference of the provoking vertex's integers, beside a colour; the pixels where the first float is past 1
// are discarded and keep what the target held.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output oDepth
dcl_output oStencilRef
dcl_temps 1
lt r0.x, l(1.0), v1.x
discard_nz r0.x
mad r0.x, v1.x, l(0.75), v1.y
add oDepth, r0.x, l(-0.25)
iadd r0.y, v2.y, v2.z
and oStencilRef, r0.y, l(255)
mad o0.xyzw, v1.xyzw, l(2.0, 3.0, 4.0, 5.0), v0.xyxy
ret
