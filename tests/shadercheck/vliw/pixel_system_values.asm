ps_5_0
dcl_globalFlags refactoringAllowed
dcl_input_ps linear v0.xy
dcl_input_ps_sgv constant v1.x, primitive_id
dcl_input_ps_sgv constant v2.x, is_front_face
dcl_input_ps_sgv constant v3.x, sampleIndex
dcl_input_ps_siv constant v4.x, rendertarget_array_index
dcl_input_ps_siv constant v4.y, viewport_array_index
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 2
mov o0.xy, v0.xyxx
iadd o0.z, v1.x, l(3)
and o0.w, v2.x, l(0x10101)
ishl r0.x, l(1), v3.x
xor o1.x, r0.x, vCoverage.x
mov o1.y, vCoverage.x
iadd o1.zw, v4.xxxy, l(0, 0, 5, 9)
ret
