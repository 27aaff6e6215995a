cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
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
imad r0.xyzw, r9.xxxx, l(3, 8, 5, 0), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 17, 19, 0xFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 12, -1, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r1.w, r1.w, vThreadID.y
f32tof16 r7.xy, l(1.0, 3.0, 0.5, 3.0)
imul r0.xw, null, r3.xyzw, r0.wwyx
atomic_cmp_store u1, l(8), r0.y, r0.w
ieq r4.xyw, l(3.0, 0.3, 7.25, 0.3), r5.zzwz
f32tof16 r4.yw, r6.zwwy
imad r8.z, r9.x, l(16), l(256)
imm_atomic_cmp_exch r0.y, u1, r8.z, r2.y, r0.w
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r3.ywxy
sync_g_t
udiv null, r8.x, r3.y, l(7)
ld_structured r2.w, r8.x, l(0), g0.xyzw
sync_g_t
sincos r5.yw, r6.xyw, l(2.0, 2.0, 2.0, 2.0)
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
and r8.w, r3.w, l(5)
retc_nz r8.w
store_structured u0.xy, r9.x, l(128), r0.xxxy
ishl r1.xyz, r1.zxzw, l(64)
mad r20.xyzw, r6.xyzw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_d r4.xyzw, r20.xyzx, t6.xyzw, s0, r6.xyzx, r6.xyzx
mul r7.xyz, r5.xzwz, r5.yywy
iadd r4.y, r7.xyzw, r5.yzzw
mul r4.xzw, r5.xzwz, r5.yywy
ret
