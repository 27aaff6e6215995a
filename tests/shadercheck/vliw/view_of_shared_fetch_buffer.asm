cs_5_0
dcl_uav_raw u0
dcl_uav_raw u1
dcl_uav_structured u2, 16
dcl_temps 2
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r0.x, vThreadID.x, l(2)
ld_raw r1.x, r0.x, u1.x
iadd r1.y, r1.x, l(3)
store_raw u0.x, r0.x, r1.y
store_raw u1.x, r0.x, r1.x
store_structured u2.xy, vThreadID.x, l(0), r1.xyxx
