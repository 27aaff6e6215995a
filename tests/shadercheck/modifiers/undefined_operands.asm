// Operations on registers that the shader never writes (r5, r6), whose values Direct3D leaves undefined: comparisons
// of them, which give true or false; sign modifiers, which fix the sign bit; a dot product of a choice between two
// known vectors; a texel load and a gather at places they give; and double comparisons and maxima. The reference holds
// each result as the set of what it may be, which the machine code's words must lie in.
cs_5_0
dcl_uav_raw u0
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (uint,uint,uint,uint) t1
dcl_sampler s0, mode_default
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
lt r0.x, r5.x, l(1.0)
mov r0.y, |r5.y|
mov r0.z, -|r5.z|
movc r3.xy, r5.wwww, l(1.0, 2.0, 0, 0), l(3.0, -1.0, 0, 0)
dp2 r0.w, r3.xyxx, l(1.0, 1.0, 0, 0)
ishl r7.x, vThreadID.x, l(6)
store_raw u0.xyzw, r7.x, r0.xyzw
ld r1.xyzw, r6.xyzw, t0.xyzw
iadd r7.y, r7.x, l(16)
store_raw u0.xyzw, r7.y, r1.xyzw
gather4_po r2.xyzw, l(0.5, 0.5, 0, 0), r6.xyxx, t1.xyzw, s0.x
iadd r7.y, r7.x, l(32)
store_raw u0.xyzw, r7.y, r2.xyzw
ge r4.x, l(0.5), -r6.z
and r4.x, r4.x, l(0xBF800000)
dlt r4.y, r6.xyxy, d(1.0)
dmax r4.zw, r6.zwzw, d(2.0)
iadd r7.y, r7.x, l(48)
store_raw u0.xyzw, r7.y, r4.xyzw
ret
