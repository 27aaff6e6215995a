cs_5_0
dcl_resource_texture2d (float,float,float,float) t2
dcl_uav_typed_texture2d (float,float,float,float) u2
dcl_uav_structured u0, 48
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadID.x
resinfo_uint r0.xyzw, l(0), t2.xyzw
resinfo_uint r1.xyzw, l(0), u2.xyzw
udiv r3.y, r3.x, vThreadID.x, r1.x
ld_uav_typed r2.xyzw, r3.xyxx, u2.xyzw
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(32), r2.xyzw
ret
