// The floats interpolated over the screen, without perspective, beside the depth and w of the position, and the
// provoking vertex's integers.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear noperspective v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
mad o0.xyzw, v1.xyzw, l(2.0, 3.0, 4.0, 5.0), v0.zwzw
mov o1.xyzw, v2.xyzw
ret
