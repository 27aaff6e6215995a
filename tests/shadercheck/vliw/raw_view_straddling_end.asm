cs_5_0
dcl_uav_raw u1
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_temps 5
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
and r0.x, vThreadID.x, l(3)
ishl r0.x, r0.x, l(2)
iadd r0.y, r0.x, l(8176)
ld_raw r1.xy, r0.y, u1.xyxx
ld_raw r2.xyz, r0.y, u1.xyzx
ld_raw r3.xyzw, r0.y, u1.xyzw
ishl r0.z, vThreadID.x, l(6)
store_raw u1.xy, r0.z, r1.xyxx
iadd r0.w, r0.z, l(16)
store_raw u1.xyz, r0.w, r2.xyzx
iadd r0.w, r0.z, l(32)
store_raw u1.xyzw, r0.w, r3.xyzw
sync_uglobal_g_t
ieq r4.x, vThreadID.x, l(0)
if_nz r4.x
  store_raw u1.xyzw, l(8180), l(1, 2, 3, 4)
  store_raw u1.xyz, l(8184), l(5, 6, 7, 0)
  store_raw u1.xy, l(8188), l(8, 9, 0, 0)
endif
ret
