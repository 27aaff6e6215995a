cs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 7; dcl_thread_group 7, 1, 1
dcl_input vThreadIDInGroup.xyz; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadIDInGroup.z, l(1), vThreadIDInGroup.y
imad r9.y, r9.y, l(7), vThreadIDInGroup.x
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.z, vThreadGroupID.y, l(2), r9.z
imad r9.x, r9.z, l(7), r9.y
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0xFFFF, -2, 11, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
iadd r1.w, r1.w, vThreadID.y
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r1.wyyz
sync_g_t
udiv null, r8.x, r0.z, l(7)
ld_structured r2.xz, r8.x, l(0), g0.xyzw
sync_ugroup_g_t
and r8.xyzw, r0.zxwz, l(15, 7, 0, 0)
and r9.y, r2.x, l(3)
ldms r7.xzw, r8.xyzw, t9.xyzw, r9.y
uge r8.w, r0.w, l(2)
if_nz r8.w
  iadd r1.xy, r3.xyzw, r1.xyzw
else
  imax r1.xy, r1.xzwx, r1.ywyy
endif
mov r8.xy, l(3, 53, 0, 0)
ishl r8.y, r8.y, l(3)
ishl r8.y, r8.y, l(1)
ishl r8.y, r8.y, l(0)
imul null, r8.y, r8.y, r8.x
iadd r0.z, r1.xyzw, r8.xyxy
ne r8.xyzw, r7.xyzw, l(-4.0, -4.0, -4.0, -4.0)
and r6.xy, r8.xyzw, r4.zxxw
imul null, r3.yw, r3.wxxz, l(16)
ilt r3.xyzw, r0.wyyy, r2.xyzw
and r8.w, r2.x, l(5)
callc_z r8.w, l0
lt r8.xyzw, cb1[1].zzzz, r6.xyzw
and r7.x, r8.xyzw, r4.wxzw
ishr r8.xyzw, cb0[0].zzzz, l(0, 2, 20, 28)
itof r7.yzw, r8.xyzw
store_uav_typed u3.xyzw, r9.xxxx, r0.xyzw
mad r20.xyzw, r6.xwzx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_c_lz r4.xzw, r20.xyxx, t3.xxxx, s1, r4.z
and r8.w, r2.w, l(2)
if_nz r8.w
  store_structured u0.xy, r9.x, l(128), r2.xyzw
  ushr r0.zw, l(5, 5, 5, 5), r3.wwzz
  bfrev r2.xy, l(0x80000000, 3, 0x80000000, 32)
  dmax r18.xy, -r19.zwxy, r18.xyxy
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
label l0
and r8.z, r1.x, l(3)
mov r3.xzw, cb0[r8.z + 1].zwwy
and r8.w, r1.w, l(3)
mov r2.xzw, cb0[r8.w + 1].wwwx
iadd r3.x, r3.xyxx, l(0, 0, 0, 0)
ret
