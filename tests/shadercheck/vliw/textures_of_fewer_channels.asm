// Loads, samples, gathers and comparison samples of textures whose formats have one channel (t1, and the integer
// t4), two (t2), three (t3, and the integer t8, a cube) and four (t0), as the trial gives them at seed 1: a read gives
// 0 in the channels that the format lacks and 1 in w, also outside the texture.
cs_5_0
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_resource_texture2d (float,float,float,float) t2
dcl_resource_texture2d (float,float,float,float) t3
dcl_resource_texture2d (uint,uint,uint,uint) t4
dcl_resource_texturecube (uint,uint,uint,uint) t8
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 16, 1, 1
imul null, r0.x, vThreadID.x, l(176)
// x from 0 to 15 and y from 0 to 7, and one texel past the right edge in the last thread.
mov r1.x, vThreadID.x
ushr r1.y, vThreadID.x, l(1)
mov r1.zw, l(0, 0, 0, 0)
ieq r3.x, vThreadID.x, l(15)
iadd r3.y, r1.x, l(1)
movc r1.x, r3.x, r3.y, r1.x
ld r2.xyzw, r1.xyzw, t1.xyzw
store_raw u0.xyzw, r0.x, r2.xyzw
ld r2.xyzw, r1.xyzw, t2.xyzw
iadd r0.y, r0.x, l(16)
store_raw u0.xyzw, r0.y, r2.xyzw
ld r2.xyzw, r1.xyzw, t0.wzyx
iadd r0.y, r0.x, l(32)
store_raw u0.xyzw, r0.y, r2.xyzw
ld r2.xyzw, r1.xyzw, t4.yxwz
iadd r0.y, r0.x, l(48)
store_raw u0.xyzw, r0.y, r2.xyzw
utof r3.xy, r1.xyxx
add r3.xy, r3.xyxx, l(0.5, 0.5, 0, 0)
mul r3.xy, r3.xyxx, l(0.0625, 0.125, 0, 0)
sample_l r2.xyzw, r3.xyxx, t2.xyzw, s0, l(0)
iadd r0.y, r0.x, l(64)
store_raw u0.xyzw, r0.y, r2.xyzw
gather4 r2.xyzw, r3.xyxx, t1.xyzw, s0
iadd r0.y, r0.x, l(80)
store_raw u0.xyzw, r0.y, r2.xyzw
sample_c_lz r2.x, r3.xyxx, t2.xxxx, s1, l(0.25)
sample_l r3.xyzw, r3.xyxx, t1.wzyx, s0, l(0)
mov r3.x, r2.x
iadd r0.y, r0.x, l(96)
store_raw u0.xyzw, r0.y, r3.xyzw
ld r2.xyzw, r1.xyzw, t3.xyzw
iadd r0.y, r0.x, l(112)
store_raw u0.xyzw, r0.y, r2.xyzw
utof r3.xy, r1.xyxx
add r3.xy, r3.xyxx, l(0.5, 0.5, 0, 0)
mul r3.xy, r3.xyxx, l(0.0625, 0.125, 0, 0)
sample_l r2.xyzw, r3.xyxx, t3.wzyx, s0, l(0)
iadd r0.y, r0.x, l(128)
store_raw u0.xyzw, r0.y, r2.xyzw
gather4 r2.xyzw, r3.xyxx, t3.zyxw, s0
iadd r0.y, r0.x, l(144)
store_raw u0.xyzw, r0.y, r2.xyzw
// A direction on each face of the cube in turn.
mad r3.xyz, r3.xyxx, l(2, 2, 0, 0), l(-1, -1, 1, 0)
and r3.w, vThreadID.x, l(3)
movc r3.xyz, r3.wwww, r3.xyzx, r3.zxyz
ieq r3.w, r3.w, l(1)
movc r3.xyz, r3.wwww, -r3.yzxy, r3.xyzx
sample_l r2.xyzw, r3.xyzx, t8.xywz, s0, l(0)
iadd r0.y, r0.x, l(160)
store_raw u0.xyzw, r0.y, r2.xyzw
ret
