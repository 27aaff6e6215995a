cs_5_0
dcl_resource_structured t1, 16
dcl_uav_raw u1
dcl_uav_structured u0, 16
dcl_temps 2
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ld_structured r0.xyzw, vThreadID.x, l(0), t1.xyzw
ld_structured r0.xyzw, vThreadID.x, l(0), u0.xyzw
iadd r0.xyzw, r0.xyzw, l(1, 2, 3, 4)
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
ishl r1.x, vThreadID.x, l(2)
store_raw u1.x, r1.x, r0.y
