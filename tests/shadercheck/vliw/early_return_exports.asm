ps_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  if_z r8.w
  ret
  endif
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
endloop
mov o3.xyzw, r7.xyzw
