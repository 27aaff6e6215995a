cs_5_0
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 8, 1, 1
imul null, r0.x, vThreadID.x, l(48)
and r1.xyz, vThreadID.xxxx, l(1, 2, 3, 0)
mov r1.w, l(0)
ld_aoffimmi(0,0,1) r2.xyzw, r1.xyzw, t6.xyzw
store_raw u0.xyzw, r0.x, r2.xyzw
ld_aoffimmi(1,0,-1) r2.xyzw, r1.xyzw, t6.xyzw
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r2.xyzw
utof r3.xyz, vThreadID.xxxx
mul r3.xyz, r3.xyzx, l(0.125, 0.0625, 0.1, 0)
sample_l_aoffimmi(0,0,1) r2.xyzw, r3.xyzx, t6.xyzw, s0, l(0)
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r2.xyzw
ret
