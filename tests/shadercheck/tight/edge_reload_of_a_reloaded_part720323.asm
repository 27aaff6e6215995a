cs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_texture2darray (float,float,float,float) t5
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_resource_raw t0
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texture1d (float,float,float,float) t2
dcl_uav_structured u0, 176
dcl_tgsm_structured g0, 16, 8; dcl_thread_group 2, 2, 2
imad r9.y, vThreadIDInGroup.z, l(2), vThreadIDInGroup.y
imad r9.y, r9.y, l(2), vThreadIDInGroup.x
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.z, l(8), r9.y
imad r0.xyzw, r9.xxxx, l(16, 17, 1, 0), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(-2, 19, 0x80000000, 7), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
iadd r1.w, r1.w, vThreadID.y
mad r20.xyzw, r7.xxxx, l(0.1), l(0.3, 0.2, 0.6, 0.7)
and r8.xy, l(18, 11, -3, 9), l(7, 7, 0, 0)
gather4_po_s r5.xyz, null, r20.xyxx, r8.xyxx, t4.xyzw, s0.y
mad r20.xyzw, r7.yyyy, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
gather4 r6.xyzw, r20.xyzx, t5.xyzw, s0.w
store_uav_typed u3.xyzw, r9.xxxx, r0.wxwz
ld_structured r3.zw, r9.x, l(128), u0.xyzw
and r8.z, r2.y, l(252)
ld_raw r3.y, r8.z, t0.yyyy
mov r10.x, l(0)
and r10.y, cb0[0].y, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  ishl r8.z, r10.x, l(4)
  ld_raw r0.yzw, r8.z, t0.xyzw
  and r8.w, r3.x, l(7)
  breakc_z r8.w
  mad r20.xyzw, r6.wyyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_l_s_aoffimmi(2,7,-2) r5.xyzw, r9.w, r20.xyzx, t6.xyzw, s0, l(0.5)
  and r8.xyzw, r2.wwxw, l(15, 1, 0, 0)
  ld_s r4.zw, null, r8.xyzw, t2.yxxw
  and r8.z, r2.z, l(3)
  mov r0.xyw, cb0[r8.z + 4].xyzw
  store_uav_typed u3.xyzw, r9.xxxx, r2.xwyx
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
store_structured u0.xyzw, r9.x, l(144), r18.xyzw
