cs_5_0
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_uav_structured u0, 16
dcl_temps 2
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
ld_uav_typed_s r0.x, r1.x, vThreadID.xxxx, u3.xxxx
check_access_mapped r0.y, r1.x
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyyy
ret
