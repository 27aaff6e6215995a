cs_5_0
dcl_resource_raw t1
dcl_resource_structured t2, 16
dcl_resource_texture2d (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_buffer (uint,uint,uint,uint) t4
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 16, 1, 1
ishl r0.x, vThreadID.x, l(4)
ld_raw_s r1.xyzw, r2.x, r0.x, t1.xyzw
check_access_mapped r2.y, r2.x
ld_structured_s r3.xyzw, r2.z, vThreadID.x, l(0), t2.wzyx
check_access_mapped r2.w, r2.z
imul null, r0.x, vThreadID.x, l(80)
store_raw u0.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r2.xyzw
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r3.xyzw
utof r4.xy, vThreadID.xx
sample_l_s r4.xyz, r4.w, r4.xyxx, t3.xyzw, s0, l(0)
check_access_mapped r4.w, r4.w
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r4.xyzw
ld_s r5.xy, r5.z, vThreadID.xxxx, t4.xyzw
check_access_mapped r5.z, r5.z
iadd r0.x, r0.x, l(16)
store_raw u0.xyz, r0.x, r5.xyzx
ret
