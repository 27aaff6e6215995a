cs_5_0
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_uav_structured u0, 32
dcl_temps 3
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
resinfo_uint r2.xyzw, l(0), u4.xyzw
udiv r0.y, r0.x, vThreadID.x, r2.x
udiv null, r0.y, r0.y, r2.y
itof r1.xyzw, vThreadID.xxxx
add r1.xyzw, r1.xyzw, l(0.5, 1.5, 2.5, 3.5)
store_uav_typed u4.xyzw, r0.xyxx, r1.xyzw
ld_uav_typed r1.xyzw, r0.xyxx, u4.wzyx
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
ret
