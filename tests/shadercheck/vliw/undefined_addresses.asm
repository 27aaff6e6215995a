// Reads and a view write whose index or address is a register that the shader never writes (r6): a typed buffer read,
// an indexed constant read and a typed view read fetch through register 0 and give what Direct3D leaves undefined,
// and the view write stores at the address that register 0 holds, which may be any. Each reader once refused the
// undefined value, which has no register.
cs_5_0
dcl_uav_raw u0
dcl_uav_typed_buffer (uint,uint,uint,uint) u1
dcl_resource_buffer (float,float,float,float) t0
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r7.x, vThreadID.x, l(6)
ld_indexable(buffer)(float,float,float,float) r1.xyzw, r6.xxxx, t0.xyzw
store_raw u0.xyzw, r7.x, r1.xyzw
mov r2.xyzw, cb0[r6.y + 0].xyzw
iadd r7.y, r7.x, l(16)
store_raw u0.xyzw, r7.y, r2.xyzw
ld_uav_typed r3.xyzw, r6.zzzz, u1.xyzw
iadd r7.z, r7.x, l(32)
store_raw u0.xyzw, r7.z, r3.xyzw
iadd r7.w, r7.x, l(48)
store_raw u0.xyzw, r7.w, vThreadID.xxxx
store_uav_typed u1.xyzw, r6.wwww, vThreadID.xxxx
ret
