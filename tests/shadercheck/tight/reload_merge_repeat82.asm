cs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 7; dcl_thread_group 7, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(7), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(11, 11, 11, 11), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 6, 9, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1000, 17, 16, 0x7FFFFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(10, 7, 12, -3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
ld_structured r3.yz, r9.x, l(128), u0.xyzw
and r0.x, r1.xzzy, r2.xyzw
ilt r8.w, r1.x, l(2)
if_z r8.w
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    mov r12.x, l(0)
    and r12.y, cb0[5].y, l(4)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      mov r2.xyzw, cb0[r12.x + 1].xyzw
      imad r8.z, r9.x, l(16), l(256)
      store_raw u1.xy, r8.z, l(-3, 17, -3, 6)
      and r8.xyzw, cb0[3].xyzw, l(15, 7, 0, 0)
      and r9.y, r2.z, l(3)
      ldms r5.xw, r8.xyzw, t9.xyzw, r9.y
      movc r7.xw, cb0[5].xyzw, r4.yyyy, r5.wwww
      not r8.xyzw, r0.zzzz
      not r1.xzw, r8.xyzw
      iadd r12.x, r12.x, l(1)
    endloop
    sync_uglobal_g
    imul null, r8.z, r1.xyzw, l(-4, 13, -2, -1)
    iadd r0.z, r8.xyzw, r2.wxww
    imul null, r2.w, r0.zyzx, l(1, 1, 1, 1)
    mad r20.xyzw, r5.zxxx, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
    sample_c_lz r7.xzw, r20.xyzx, t7.xxxx, s1, r5.w
    and r8.y, r1.w, l(252)
    ld_raw r3.z, r8.y, t0.xyzw
    uge r11.z, r11.x, l(4)
    breakc_nz r11.z
    ilt r8.w, cb0[7].w, l(6)
    retc_nz r8.w
    ld_structured r0.xy, r9.x, l(128), u0.xyzw
    firstbit_hi r1.xw, r0.xyzw
    imul null, r1.xyz, r3.xxxx, l(2, 16, 0xFFFF, -1)
    mov_sat r4.xyz, l(0.3, 0.3, 0.3, 0.3)
    ilt r8.xyzw, r0.zxwx, cb0[4].xyzw
    and r3.xyzw, r8.xyzw, l(1, 1, 1, 1)
  endloop
  firstbit_hi r2.xyzw, cb0[0].wyxz
  sync_uglobal_g
  imad r8.z, r9.x, l(16), l(256)
  ld_raw r2.xy, r8.z, u1.wzyw
  sync_ugroup
  mov r8.xy, l(3, 87, 0, 0)
  ishl r8.y, r8.y, l(1)
  ishl r8.y, r8.y, l(3)
  umin r8.x, r8.x, r8.y
  iadd r8.x, r8.x, l(2)
  ult r8.z, r8.x, r8.y
  movc r0.xyzw, r8.zzzz, l(31, 5, -1, 19), cb0[0].xyzw
  round_z r8.xyz, r5.ywwz
  ftoi r7.xyz, r8.xyzw
  not r1.z, r0.yxwy
  imax r8.xw, r3.xxyy, l(3)
  imin r0.xw, r8.xyzw, l(139)
else
  mad_sat r5.yw, r4.yzzx, l(0.0, 0.0, 0.0, 0.0), -r5.wwww
  add_sat r5.xw, r7.xxzx, r7.wyww
  bfi r1.xyz, r0.xwyx, cb0[5].xyzw, r2.zzxz, r1.xxzw
  mad r20.xyzw, r5.wyyx, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  sample_d_cl_s r6.xw, null, r20.xyzw, t8.xyzw, s0, r6.xyzx, r6.xyzx, l(1.0)
  lt r8.xyzw, cb1[7].zwxw, cb1[1].xyzw
  movc r4.xyzw, r8.xyzw, r4.zyxw, r6.xyzw
  store_structured u0.x, r9.x, l(128), r0.xxxx
  div_sat r4.yz, -r5.wyzx, cb1[0].zyzx
  udiv r3.x, r0.xw, l(-1, 4, 19, 13), l(1000)
  imad r8.z, r9.x, l(16), l(256)
  store_raw u1.xyz, r8.z, r2.wzww
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
store_structured u0.xyzw, r9.x, l(144), r18.xyzw
store_structured u0.xyzw, r9.x, l(160), r19.xyzw
ret
