cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_structured t1, 32
dcl_uav_raw u1
dcl_resource_texture1d (float,float,float,float) t2
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_resource_texture1darray (float,float,float,float) t3
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 64; dcl_thread_group 64, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.y, l(64), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 1000, -1), cb0[0].xyzw
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[2].xyzw
ilt r8.w, r2.w, l(1)
if_nz r8.w
  loop
    loop
        ige r0.xyzw, l(3, -4, 3, 18), cb0[3].xyzw
        mad r5.zw, -|r7.xyzw|, r6.xyzw, r7.xyzw
      bfrev r6.xyzw, l(1.0, 1.0, 1.0, 1.0)
      switch r8.x
      case l(0)
        ftou r6.xyw, r8.xyzw
      case l(3)
        mov r5.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
        rcp r7.xyzw, |cb1[5].xyzw|
      case l(6)
      default
        sample_c_lz_aoffimmi(7,0,0) r4.xw, r20.xyxx, t3.xxxx, s1, r5.z
        iadd r0.w, r8.xyzw, r0.xzww
        iadd r1.yw, icb[r8.w + 0].wyxy, l(0x80000000, 0x80000000, 0x80000000, 0x80000000)
        round_ni r8.xyzw, r6.wyyx
      endswitch
      retc_z r8.w
    endloop
  endloop
else
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
