ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_input_ps constant v0.xyzw
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output oDepth
dcl_output oMask
dcl_output oStencilRef
dcl_temps 2
imad r0.xyzw, v0.xxxx, l(3, 5, 7, 1), cb0[0].xyzw
and r0.xyz, r0.xyzx, l(15, 15, 255, 0)
mov o0.xyzw, v1.xyzw
mul_sat oDepth, v1.x, l(0.5)
if_nz r0.x
  mov oMask, r0.y
else
  mov oMask, l(5)
endif
mov oStencilRef, r0.z
ret
