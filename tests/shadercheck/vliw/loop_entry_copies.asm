ps_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_input_ps constant v0.xyzw
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
itof r7.xyzw, r8.xyzw
mad r20.xyzw, r7.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  sample_l r4.xyzw, r20.xyzx, t7.xyzw, s0, r5.x
  if_z r8.w
  ret
  endif
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
endloop
mov o0.xyzw, r4.xyzw
