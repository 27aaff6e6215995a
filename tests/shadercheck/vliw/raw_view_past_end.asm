cs_5_0
dcl_uav_raw u1
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_temps 2
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
ishl r0.x, vThreadID.x, l(2)
iadd r0.y, r0.x, l(8192)
ld_raw r1.x, r0.y, u1.x
store_raw u1.x, r0.x, r1.x
iadd r0.z, r0.x, l(8448)
store_raw u1.x, r0.z, l(77)
ret
