// Floats that the shader never writes (r5) converted to doubles, and doubles that it never writes (r6) converted to
// floats: each double is a float's or a NaN, and each float any but a denormal.
cs_5_0
dcl_uav_raw u0
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ftod r0.xy, r5.x
ftod r0.zw, |r5.y|
ishl r7.x, vThreadID.x, l(5)
store_raw u0.xyzw, r7.x, r0.xyzw
dtof r1.x, r6.xyxx
dtof r1.y, r6.zwzz
iadd r7.y, r7.x, l(16)
store_raw u0.xy, r7.y, r1.xyxx
ret
