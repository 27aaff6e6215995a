cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_raw t0
dcl_uav_raw u1
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 32, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(32), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(0, 0, 0, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, 32, -4, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(9, 13, -3, 5), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, -2, 0xFFFF, 4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.y, r2.w, l(3)
mov x0[r8.y + 0].yw, cb0[7].xyzw
and r8.xyzw, cb0[2].yyyy, l(15, 7, 1, 0)
and r9.y, r0.y, l(3)
ldms r4.yw, r8.xyzw, t10.wwxz, r9.y
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  iadd r0.xyzw, l(2, 10, 0x7FFFFFFF, -2), icb[r10.x + 0].xyzw
  firstbit_lo r0.xyw, r1.yyyy
  imul null, r1.xz, l(13, 13, 13, 13), l(8)
  and r8.w, r2.y, l(252)
  ld_raw_s r2.xyw, r9.w, r8.w, t0.zzwz
  check_access_mapped r1.x, r9.w
  xor r2.zw, r1.wyzx, r0.xyzw
  xor r3.xw, r0.xyzw, r1.wyzx
  mov r8.xy, r9.xxxx
  mov r8.y, l(140)
  imm_atomic_imax r1.y, u0, r8.xyxx, r0.z
  f32tof16 r7.xy, -r7.xyzw
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
label l0
mad r20.xyzw, r7.zzzz, l(0.1), l(0.015625)
sample_c_lz_s r7.zw, null, r20.xyzw, t8.xxxx, s1, r7.x
imad r8.z, r9.x, l(16), l(256)
ld_raw r0.xyzw, r8.z, u1.wzyw
movc r5.z, cb0[2].yzyw, l(-4.0, 0.5, -4.0, 1.0), -|r4.xyzw|
