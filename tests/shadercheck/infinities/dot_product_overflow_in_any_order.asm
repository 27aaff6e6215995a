ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective sample v1.xyzw
dcl_input_ps linear centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xyzw, position
dcl_input_ps_sgv constant v4.x, primitive_id
dcl_input_ps_sgv constant v6.x, rendertarget_array_index; dcl_input_ps_sgv constant v7.x, viewport_array_index
dcl_output o0.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r1.xyzw, r9.xxxx, l(4, 1, 9, 0x7FFFFFFF), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  min r6.xyw, r6.yyyw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  if_z r8.w
    if_nz r8.w
    endif
    dp4 r4.yw, r6.wwww, -cb1[3].ywww
  endif
  iadd r10.x, r10.x, l(1)
endloop
mov o0.xyzw, r4.xyzw
ret
