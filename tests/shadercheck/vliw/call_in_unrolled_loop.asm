ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_structured t1, 32
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps linear sample v2.xy
dcl_input_ps_siv linear noperspective v3.xyzw, position
dcl_input_ps_sgv constant v5.x, is_front_face
dcl_input_ps_siv linear v9.xy, clip_distance; dcl_input_ps_siv linear v9.z, cull_distance
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, 16, 18, 18), cb0[3].xyzw
if_z r8.w
endif
if_nz r8.w
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(3)
    breakc_nz r11.z
    and r8.w, cb0[7].x, l(3)
    if_z r8.w
      call l0
    endif
    iadd r11.x, r11.x, l(1)
  endloop
  callc_z r8.w, l0
endif
mov o7.xyzw, r3.xyzw
ret
label l0
mov x0[r8.w + 0].xz, r0.xyzw
dp2 r5.w, r4.xyzw, r6.wwww
ubfe r3.xy, r3.xxxx, r3.ywyx, cb0[3].xyzw
ret
