cs_5_0
dcl_resource_raw t0
dcl_resource_structured t1, 8
dcl_resource_buffer (uint,uint,uint,uint) t2
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 3
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadID.x, l(2)
ld_raw r1.xy, r0.x, t0.xyzw
ld_structured r1.zw, vThreadID.x, l(4), t1.xxzy
ld r2.xyzw, vThreadID.xxxx, t2.wzyx
ishl r0.x, vThreadID.x, l(5)
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
store_raw u1.xyzw, r0.x, r2.xyzw
ret
