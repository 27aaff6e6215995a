ps_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_input_ps constant v0.xyzw
mov r9.x, v0.x
imad r2.xyzw, r9.xxxx, l(12, -2, 14, 1000), cb0[2].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  ilt r8.w, r2.x, l(2)
  if_nz r8.w
    if_z r8.w
      loop
        breakc_nz r13.z
        sample_d r4.xyw, r20.xyxx, t3.xyzw, s0, r4.xxxx, r4.xxxx
      endloop
      if_z r8.w
      endif
    endif
  endif
  and r8.xyzw, cb0[4].yxxy, l(511, 0, 0, 0)
  ld r3.z, r8.xyzw, t11.xyzw
  iadd r10.x, r10.x, l(1)
endloop
and r8.w, r3.z, l(5)
if_z r8.w
  loop
    if_z r8.w
      iadd r2.xyz, icb[r8.z + 0].xyzw, r1.wwxy
    endif
    lod r5.xyzw, r2.xyxx, t3.xyzw, s0
    break
  endloop
endif
mov o6.xyzw, r2.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
