// A conservative depth at or past the rasterised one, which the target may take as written or at the rasterised
// depth's side of it, beside a colour of the position's four components.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oDepthGE
dcl_temps 1
mul r0.x, v1.y, l(0.125)
add oDepthGE, v0.z, |r0.x|
mov o0.xyzw, v0.xyzw
ret
