ps_4_0
dcl_input_ps linear v0.xyzw
dcl_input_ps_siv linear v1.xy, clip_distance
dcl_input_ps_siv linear v1.z, cull_distance
dcl_input_ps_siv linear v2.x, clip_distance
dcl_output o0.xyzw
dcl_output o1.xyzw
add o0.xyzw, v0.xyzw, v1.xyzx
mul o1.xyzw, v2.xxxx, l(1.0, 2.0, 0.5, -1.0)
ret
