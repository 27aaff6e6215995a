// Every system value that a pixel shader reads in a set: all four components of the position, the primitive ID, the
// array indexes, the clip and cull distances, the face, the sample index and the coverage, beside an interpolated
// float and the provoking vertex's integers.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_input_ps constant v2.xyzw
dcl_input_ps_sgv constant v3.x, primitive_id
dcl_input_ps_sgv constant v5.x, rendertarget_array_index
dcl_input_ps_sgv constant v6.x, viewport_array_index
dcl_input_ps_siv linear v7.xy, clip_distance
dcl_input_ps_siv linear v7.z, cull_distance
dcl_input_ps_sgv constant v8.x, is_front_face
dcl_input_ps_sgv constant v9.x, sampleIndex
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
mov o0.xyzw, v0.xyzw
ishl r0.x, v5.x, l(8)
iadd r0.x, r0.x, v6.x
iadd r0.x, r0.x, v3.x
iadd r0.y, v9.x, v8.x
and r0.z, vCoverage.x, l(15)
mov r0.w, v2.x
mov o1.xyzw, r0.xyzw
mad o2.xyzw, v7.xyzx, l(2.0, 0.5, 0.25, -1.0), v1.xyzw
ret
