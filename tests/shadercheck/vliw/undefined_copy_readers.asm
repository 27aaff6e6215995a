// Copies of registers that the shader never writes (r5, r6), read by words that name a register: a texel load at
// undefined coordinates, a gather at an undefined offset, and a store of an undefined component beside a known one;
// and copies whose modifier fixes part of the result: -|r5.z| has its sign bit set, a saturation lies in [0, 1].
cs_5_0
dcl_uav_raw u0
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (uint,uint,uint,uint) t1
dcl_sampler s0, mode_default
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r7.x, vThreadID.x, l(6)
mov r0.x, l(2.0)
mov r0.y, r5.y
mov r0.z, -|r5.z|
mov_sat r0.w, r5.w
store_raw u0.xyzw, r7.x, r0.xyzw
ld r1.xyzw, r6.xyzw, t0.xyzw
iadd r7.y, r7.x, l(16)
store_raw u0.xyzw, r7.y, r1.xyzw
gather4_po r2.xyzw, l(0.5, 0.5, 0, 0), r6.xyxx, t1.xyzw, s0.x
iadd r7.y, r7.x, l(32)
store_raw u0.xyzw, r7.y, r2.xyzw
ret
