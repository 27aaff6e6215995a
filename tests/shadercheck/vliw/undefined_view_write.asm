// A typed view write of a register that the shader never writes: at level 2 the write reads the undefined value
// itself, which has no register, and was refused.
cs_5_0
dcl_uav_typed_buffer (uint,uint,uint,uint) u1
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
store_uav_typed u1.xyzw, vThreadID.xxxx, r6.xyzw
ret
