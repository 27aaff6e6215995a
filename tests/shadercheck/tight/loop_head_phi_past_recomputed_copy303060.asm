cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_raw t0
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texture3d (float,float,float,float) t6
dcl_uav_raw u1
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 80; dcl_thread_group 80, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.y, l(80), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(2, 3, 11, 0xFFFF), cb0[0].xyzw
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(4, 13, 0x80000000, 0x80000000), cb0[2].xyzw
itof r6.xyzw, r8.xyzw
itof r7.xyzw, r8.xyzw
mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
sample_l_s_aoffimmi(-7,6,0) r4.xyzw, r9.w, r20.xyxx, t4.xyzw, s0, l(0.5)
store_structured u0.xyzw, r9.x, l(128), r3.zzwx
mov r10.x, l(0)
and r10.y, cb0[0].w, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  ld_raw r2.yzw, r8.z, t0.xyzw
  and r8.xyzw, cb0[2].xyzw, l(15, 7, 0, 0)
  ldms r4.xw, r8.xyzw, t9.zzzz, r9.y
  f32tof16 r6.xyzw, l(7.25, 7.25, 7.25, 7.25)
  mad r4.yw, r5.wwxx, r6.xyzw, |r6.zxwx|
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(4)
    breakc_nz r11.z
    iadd r3.z, l(16, 19, 9, 14), icb[r11.x + 0].xyzw
    sample_d r7.xyzw, r20.xyzx, t6.xyzw, s0, r6.xyzx, r6.xyzx
    and r12.y, cb0[5].x, l(4)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      uge r8.w, r1.x, l(2)
      ige r3.xy, r3.wzwy, r2.zzxx
      mul r5.xz, r6.wzzz, l(1.0, 1.0, 1.0, 1.0)
    endloop
    if_nz r8.w
      mov r8.xyw, r3.xyyx
      umin r0.xyzw, r8.xyzw, l(46)
      if_z r8.w
        add r5.xzw, r7.xyzw, r4.xyzw
      endif
      mad r4.xyz, r5.zzww, |r5.xyzw|, |r7.ywxz|
      itof r5.yz, r8.xyzw
      break
    endif
    max r6.xyw, |r6.xyzw|, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    f32tof16 r7.xyzw, r6.zzzz
    iadd r11.x, r11.x, l(1)
  endloop
  imm_atomic_iadd r4.x, u1, l(8), r3.x
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
