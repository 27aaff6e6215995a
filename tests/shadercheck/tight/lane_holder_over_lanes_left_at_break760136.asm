ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s1, mode_comparison
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective v1.xyzw
dcl_input_ps linear noperspective sample v2.xy
dcl_output o5.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r1.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[2].xyzw
and r10.y, cb0[3].w, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  eval_sample_index r7.xy, v2.xyxy, r8.x
  and r2.yw, r8.xyzw, r3.xxxx
  ubfe r3.xyz, r0.xyzw, r0.wzxz, r2.xxxy
endloop
and r10.x, r2.x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ult r8.xyzw, r1.wxyz, r2.xyzw
  and r1.xyzw, r8.xyzw, l(1, 1, 1, 1)
  ilt r8.w, cb0[7].z, l(7)
  if_nz r8.w
    sample_l r4.xyzw, r20.xyzw, t8.xyzw, s0, r5.x
  else
    ilt r8.w, cb0[7].z, l(2)
    if_nz r8.w
      deriv_rtx r7.xyzw, r4.xyzw
    endif
    continuec_nz r8.w
    iadd r3.z, r0.wxyw, -r1.xyzw
  endif
  mad r20.xyzw, r5.xxxx, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
  eval_centroid r6.xyzw, v1.xyzw
  firstbit_lo r0.xy, r3.xyzw
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw