// Conversions to and from doubles of registers that the shader never writes (r5, r6) or of values made from them, whose
// results Direct3D still bounds: an integer's double, a float's with the sign that a modifier fixed, one of two
// floats' doubles, a double of which only the high word is known converted, a saturated double; and a sample at an
// array slice that it leaves undefined. The reference holds each as the set of what it may be.
cs_5_0
dcl_uav_raw u0
dcl_resource_texture2darray (float,float,float,float) t0
dcl_sampler s0, mode_default
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
itod r0.xy, r5.x
utod r0.zw, r5.y
ishl r7.x, vThreadID.x, l(7)
store_raw u0.xyzw, r7.x, r0.xyzw
ftod r1.xy, -|r5.z|
movc r2.x, r5.w, l(1.5), l(-2.0)
ftod r1.zw, r2.x
iadd r7.y, r7.x, l(16)
store_raw u0.xyzw, r7.y, r1.xyzw
mov r6.y, l(0x40100000)
dtof r2.x, r6.xyxx
dtoi r2.y, r6.xyxx
dtou r2.z, r6.xyxx
dmov r3.xy, |r6.zwzw|
dtof r2.w, r3.xyxx
iadd r7.y, r7.x, l(32)
store_raw u0.xyzw, r7.y, r2.xyzw
dmov_sat r4.xy, r6.zwzw
dadd_sat r4.zw, r6.zwzw, d(0.5)
iadd r7.y, r7.x, l(48)
store_raw u0.xyzw, r7.y, r4.xyzw
utof r1.x, vThreadID.x
mul r1.x, r1.x, l(0.25)
mov r1.y, l(0.5)
mov r1.z, r5.z
sample_l r0.xyzw, r1.xyzx, t0.xyzw, s0, l(0)
iadd r7.y, r7.x, l(64)
store_raw u0.xyzw, r7.y, r0.xyzw
ret
