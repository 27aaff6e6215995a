ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
and r8.w, cb0[7].y, l(3)
if_nz r8.w
  if_z r8.w
    mov r12.x, l(0)
    loop
      iadd r12.x, r12.x, l(1)
      uge r12.z, r12.x, l(3)
      resinfo r4.xyzw, l(2), t5.zzyy
      breakc_nz r12.z
      gather4 r6.yz, r4.xyzx, t7.xyzw, s0.x
    endloop
  endif
endif
mov o0.xyzw, r4.xyzw
mov o2.xyzw, r6.xyzw
