cs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s1, mode_comparison
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_resource_structured t1, 32
dcl_uav_raw u1
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 80; dcl_thread_group 80, 1, 1
imad r9.y, vThreadIDInGroup.z, l(1), vThreadIDInGroup.y
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.z, l(80), r9.y
imad r0.xyzw, r9.xxxx, l(4, 7, 4, 11), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-3, 0, 8, 9), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(31, -4, 11, 31), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r1.w, r1.w, vThreadID.y
and r8.w, r0.x, l(3)
ldms r6.x, r8.xyzw, t10.xzwy, r9.y
ldms r6.yzw, r8.xyzw, t10.yzxz, r9.y
mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
sync_uglobal_g_t
and r1.xyzw, r3.xyzw, r2.xyzw
ld_raw_s r3.yzw, r9.w, r8.y, t0.wwyw
check_access_mapped r1.x, r9.w
ld_raw r1.zw, r8.y, t0.xyzw
round_ne r8.xyzw, r7.xyzw
ftou r7.x, r8.xyzw
mad r20.xyzw, r4.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_l_s r4.yz, r9.w, r20.xyzw, t8.xyzw, s0, l(0.5)
check_access_mapped r1.y, r9.w
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r3.wzyy
udiv null, r8.x, r0.w, l(80)
sync_ugroup_g_t
mov r10.x, l(0)
and r10.y, cb0[5].y, l(4)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
endloop
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
