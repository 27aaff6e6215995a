// The primitive ID, three times over, beside the interpolated float: after a domain shader without a geometry
// shader, the ID of the patch.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_input_ps_sgv constant v3.x, primitive_id
dcl_output o0.xyzw
dcl_temps 1
imul null, r0.x, v3.x, l(3)
mov o0.yzw, v1.yyzw
mov o0.x, r0.x
ret
