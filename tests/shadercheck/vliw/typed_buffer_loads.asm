cs_5_0
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_uav_typed_buffer (float,float,float,float) u5
dcl_uav_structured u0, 32
dcl_temps 3
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
ld_uav_typed r0.xyzw, vThreadID.xxxx, u3.xyzw
iadd r1.xyzw, r0.wzyx, l(1, 2, 3, 4)
store_uav_typed u3.xyzw, vThreadID.xxxx, r1.xyzw
ld_uav_typed r1.xyzw, vThreadID.xxxx, u3.yxwz
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
ld_uav_typed r2.xyzw, vThreadID.xxxx, u5.wzyx
add r2.xyzw, r2.xyzw, l(0.5, 0.25, 2.0, -1.0)
store_uav_typed u5.xyzw, vThreadID.xxxx, r2.xyzw
ld_uav_typed r2.xz, vThreadID.xxxx, u5.zxyw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
ret
