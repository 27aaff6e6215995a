cs_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_uav_raw u1
dcl_resource_texture2darray (float,float,float,float) t5
dcl_uav_structured u0, 176
dcl_tgsm_structured g0, 16, 9; dcl_thread_group 3, 1, 3
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    check_access_mapped r1.w, r9.w
    imm_atomic_cmp_exch r0.w, u1, r8.z, r3.y, r2.y
    uge r11.z, r11.x, l(3)
    breakc_nz r11.z
    mov r8.xy, l(5, 60, 0, 0)
  endloop
  iadd r1.xyzw, icb[r8.y + 0].xyzw, r1.xyzw
  sincos_sat r4.xyzw, r5.yw, l(1.0, -4.0, 1.0, 0.25)
  and r8.w, cb0[7].z, l(5)
  if_nz r8.w
    ilt r2.xyzw, r0.yxxz, cb0[5].xyzw
    ult r0.x, l(18, 18, 18, 18), r3.yxwz
    gather4_indexable(texture2darray)(float,float,float,float) r4.x, r20.xyzx, t5.xyzw, s0.y
  endif
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
