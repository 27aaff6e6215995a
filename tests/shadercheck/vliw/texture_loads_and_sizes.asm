cs_5_0
dcl_resource_texture2d (float,float,float,float) t1
dcl_resource_texturecube (float,float,float,float) t2
dcl_resource_texturecubearray (float,float,float,float) t3
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadID.x, l(6)
and r2.xy, vThreadID.xx, l(1, 0, 0, 0)
mov r2.zw, l(0, 0, 0, 0)
ld r1.xyzw, r2.xyzw, t1.wzyx
store_raw u1.xyzw, r0.x, r1.xyzw
resinfo_uint r1.xyzw, vThreadID.x, t1.xyzw
iadd r0.x, r0.x, l(16)
store_raw u1.xyzw, r0.x, r1.xyzw
resinfo r1.xyzw, vThreadID.x, t2.xyzw
iadd r0.x, r0.x, l(16)
store_raw u1.xyzw, r0.x, r1.xyzw
resinfo_uint r1.xyzw, l(0), t3.xyzw
iadd r0.x, r0.x, l(16)
store_raw u1.xyzw, r0.x, r1.xyzw
ret
