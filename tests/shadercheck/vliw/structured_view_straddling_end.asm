cs_5_0
dcl_uav_structured u2, 16
dcl_uav_typed_buffer (uint,uint,uint,uint) u5
dcl_temps 5
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
ld_structured r1.xy, l(511), l(8), u2.xyxx
ld_structured r2.xyz, l(511), l(8), u2.xyzx
ld_structured r3.xyzw, l(511), l(4), u2.xyzw
ld_structured r4.xy, l(511), l(12), u2.xyxx
iadd r0.x, vThreadID.x, l(64)
store_uav_typed u5.xyzw, r0.xxxx, r1.yyyy
store_structured u2.xy, vThreadID.x, l(0), r4.xyxx
store_structured u2.xyz, vThreadID.x, l(0), r2.xyzx
store_structured u2.xyzw, vThreadID.x, l(0), r3.xyzw
sync_uglobal_g_t
ieq r0.y, vThreadID.x, l(0)
if_nz r0.y
  store_structured u2.xyzw, l(511), l(4), l(1, 2, 3, 4)
  store_structured u2.xyz, l(511), l(8), l(5, 6, 7, 0)
  store_structured u2.xy, l(511), l(12), l(8, 9, 0, 0)
endif
ret
