cs_5_1
dcl_resource_texture2d (float,float,float,float) t0[0:1], space=0
dcl_sampler s0[0:0], mode_default, space=0
dcl_uav_raw u0[0:0], space=0
dcl_input vThreadIDInGroup.x
dcl_temps 4
dcl_thread_group 8, 1, 1
utof r0.x, vThreadIDInGroup.x
mul r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.05)
ishl r3.x, vThreadIDInGroup.x, l(4)
ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r2.xyzw, r3.x, u0[0].xyzw
and r2.xyzw, r2.xyzw, l(0x3e7fffff, 0x3e7fffff, 0x3e7fffff, 0x3e7fffff)
and r3.y, vThreadIDInGroup.x, l(1)
sample_d_indexable(texture2d)(float,float,float,float) r1.xyzw, r0.xyxx, t0[r3.y + 0].xyzw {nonuniform}, s0[0], r2.xyxx, r2.zwzz
sample_d_cl_s_indexable(texture2d)(float,float,float,float) r0.xyzw, null, r0.yxxx, t0[r3.y + 0].xyzw {nonuniform}, s0[0], r2.zwzz, r2.xyxx, l(1.5)
add r1.xyzw, r1.xyzw, r0.xyzw
store_raw u0[0].xyzw, r3.x, r1.xyzw
ret
