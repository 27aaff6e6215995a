// The control points of quad patches: a position from the first input, a colour scaled by the vertex ID.
vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
mov o0.xyzw, v0.xyzw
utof r0.x, v2.x
mad o1.xyzw, v1.xyzw, r0.xxxx, l(0.5, 0.25, 0.125, 1.0)
ret
