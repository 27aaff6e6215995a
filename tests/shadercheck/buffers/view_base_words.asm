cs_5_0
dcl_uav_raw u0
dcl_uav_structured u1, 16
dcl_uav_typed_buffer (uint,uint,uint,uint) u2
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r0.x, vThreadID.x, l(2)
ld_raw r1.x, r0.x, u0.x
iadd r1.x, r1.x, l(3)
store_raw u0.x, r0.x, r1.x
atomic_iadd u0, r0.x, l(5)
imm_atomic_iadd r2.x, u0, r0.x, l(7)
store_structured u1.xy, vThreadID.x, l(8), r1.xxxx
store_structured u1.x, vThreadID.x, l(4), r2.xxxx
ld_structured r2.y, vThreadID.x, l(8), u1.xxxx
mov r0.z, vThreadID.x
mov r0.w, l(12)
imm_atomic_iadd r2.z, u1, r0.zw, l(1)
store_uav_typed u2.xyzw, vThreadID.xxxx, r2.xyzw
