cs_5_0
dcl_sampler s0, mode_default
dcl_resource_texture1d (float,float,float,float) t1
dcl_resource_texture1darray (float,float,float,float) t2
dcl_resource_texture2darray (float,float,float,float) t3
dcl_resource_texture3d (float,float,float,float) t4
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 8, 1, 1
imul null, r0.x, vThreadID.x, l(224)
and r2.xyz, vThreadID.xxxx, l(1, 1, 1, 0)
mov r2.w, l(0)
ld r1.xyzw, r2.xyzw, t1.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
ld r1.xyzw, r2.xyzw, t2.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
ld r1.xyzw, r2.xyzw, t3.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
ld r1.xyzw, r2.xyzw, t4.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
utof r3.xyzw, vThreadID.xxxx
mul r3.xyzw, r3.xyzw, l(0.3, 0.2, 0.4, 0)
sample_l r1.xyzw, r3.xyzw, t1.xyzw, s0, l(0)
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
sample_l r1.xyzw, r3.xyzw, t2.xyzw, s0, l(0)
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
sample_l r1.xyzw, r3.xyzw, t3.xyzw, s0, l(0)
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
sample_l r1.xyzw, r3.xyzw, t4.xyzw, s0, l(0)
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
resinfo_uint r1.xyzw, l(0), t1.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
resinfo_uint r1.xyzw, l(0), t2.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
resinfo_uint r1.xyzw, l(0), t3.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
resinfo_uint r1.xyzw, l(0), t4.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
imul null, r2.xy, vThreadID.xxxx, l(5, 3, 0, 0)
mov r2.zw, l(0, 0, 0, 0)
ld_aoffimmi(7,0,0) r1.xyzw, r2.xyzw, t3.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
and r2.xyzw, vThreadID.xxxx, l(0, 0, 0, 1)
ld r1.xyzw, r2.xyzw, t4.xyzw
store_raw u1.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
ret
