cs_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s1, mode_comparison
dcl_uav_structured u0, 176
dcl_tgsm_structured g0, 16, 8; dcl_thread_group 4, 2, 1
imad r9.y, vThreadIDInGroup.z, l(2), vThreadIDInGroup.y
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.z, l(8), r9.y
imad r0.xyzw, r9.xxxx, l(17, 0x12345678, 32, 10), cb0[0].xyzw
imad r1.xyzw, r9.xxxx, l(16, -2, 9, 6), cb0[1].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(2)
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r3.xyz, r8.z, t0.xyzw
  and r8.w, r0.x, l(6)
  breakc_z r8.w
  ilt r8.w, r3.z, l(5)
  if_nz r8.w
    movc r3.xyzw, r0.xwww, r1.zzzz, r1.xwwy
    if_nz r8.w
    endif
  endif
  and r8.x, r0.z, l(7)
  switch r8.x
  case l(1)
  case l(2)
    ige r0.xz, r0.xyzw, r1.yyzy
    ine r2.xyz, -r3.xyzw, r3.xyzw
    and r8.x, r1.z, l(7)
    switch r8.x
    case l(1)
      ishl r8.yw, r3.xyzw, l(10)
      add r5.xyzw, r4.xwyx, cb1[7].xyzw
      mad r20.xyzw, r5.zwyw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
      sample_l r5.xzw, r20.xyzx, t6.xyzw, s0, r6.w
      if_nz r8.w
        sample_c_lz r5.x, r20.xyzx, t7.xxxx, s1, r5.x
      endif
      iadd r0.w, icb[r8.z + 0].xyzw, r1.xyzw
      if_z r8.w
      endif
      bfi r1.xyzw, cb0[6].xyzw, r3.zywz, r3.xzxx, r2.xyzw
    endswitch
    min r8.xyzw, r5.xyzw, l(0.5)
    max r4.xyzw, r8.xyzw, l(0.0)
  endswitch
  and r3.xzw, l(0, 19, 1, 9), r2.xyzw
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
