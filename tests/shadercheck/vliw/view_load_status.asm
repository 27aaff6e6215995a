cs_5_0
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_uav_raw u1
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
ld_uav_typed_s r0.x, r1.x, vThreadID.xxxx, u3.xxxx
check_access_mapped r0.y, r1.x
and r2.xy, vThreadID.xxxx, l(7, 7, 0, 0)
ushr r2.y, vThreadID.x, l(3)
ld_uav_typed_s r3.xyzw, r1.y, r2.xyxx, u4.wzyx
check_access_mapped r0.z, r1.y
ld_uav_typed_s r1.zw, null, vThreadID.xxxx, u3.zzxy
ishl r2.z, vThreadID.x, l(2)
ld_raw_s r2.w, r1.x, r2.z, u1.x
check_access_mapped r0.w, r1.x
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
ld_structured_s r3.xy, r1.x, vThreadID.x, l(0), u0.xyxx
check_access_mapped r3.z, r1.x
mov r3.w, r2.w
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
store_structured u0.xy, vThreadID.x, l(8), r1.zwzz
ret
