// A conservative depth at or short of the rasterised one, beside a colour of the position's four components.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oDepthLE
dcl_temps 1
mul r0.x, v1.y, l(0.5)
mul oDepthLE, v0.z, l(0.5)
mad o0.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0), r0.xxxx
ret
