hs_5_0
hs_decls
dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
hs_control_point_phase
dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw
mov r9.x, vOutputControlPointID
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, -1, 11, 3), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(31, 10, 9, -1), cb0[3].xyzw
check_access_mapped r2.w, r9.w
and r1.xyzw, r2.xyzw, l(-1, -1, -1, -1)
itof r6.xyzw, r5.xyzw
sincos null, r6.xz, r5.xyzw
round_pi r8.xyzw, r4.wxxx
mad r20.xyzw, r6.yyyy, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_l r5.xyzw, r20.xyzx, t6.xyzw, s0, l(0.0)
mul r4.xyw, r8.xyzw, r6.xyzw
and r8.w, r1.y, l(1)
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o7.xyzw, r3.xyzw
hs_fork_phase
mov r9.x, vForkInstanceID
imad r0.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[0].xyzw
imad r3.xyzw, r9.xxxx, l(31, 4, 4, 6), cb0[3].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  mov r0.xy, cb0[r10.x + 1].zxxz
  and r8.x, r3.x, l(7)
  switch r8.x
  case l(0)
    if_z r8.w
      and r8.y, r3.y, l(31)
    endif
  endswitch
  iadd r10.x, r10.x, l(1)
endloop
mov o[r9.x + 8].xyzw, r0.xyzw
imad r0.xyzw, r9.xxxx, l(19, 6, 9, 2), cb0[0].xyzw
imad r3.xyzw, r9.xxxx, l(12, 12, 12, 12), cb0[3].xyzw
if_nz r8.w
  iadd r3.xyzw, r3.xyzw, r0.xyzw
endif
mov o5.xyzw, r1.xyzw
mov o7.xyzw, r3.xyzw
hs_join_phase
dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_output o14.xyzw; dcl_indexrange o12.xyzw 3
mov r9.x, vJoinInstanceID
itof r5.xyzw, r8.xyzw
mov o[r9.x + 12].xyzw, r5.xyzw
