ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_input_ps constant v0.xyzw
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oDepthGE
dcl_temps 1
and r0.x, v0.x, l(1)
mov o0.xyzw, v1.xyzw
if_nz r0.x
  mul_sat oDepthGE, v1.x, l(0.5)
else
  add_sat oDepthGE, v1.y, l(0.25)
endif
ret
