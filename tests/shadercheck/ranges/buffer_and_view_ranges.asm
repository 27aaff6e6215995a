cs_5_1
dcl_constantbuffer cb0[2:2][2], immediateIndexed, space=0
dcl_resource_structured t0[6:7], 16, space=0
dcl_resource_raw t1[2:2], space=0
dcl_uav_raw u0[1:2], space=0
dcl_uav_structured u1[4:4], 16, space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) u2[5:5], space=0
dcl_input vThreadID.x
dcl_thread_group 8, 1, 1
dcl_temps 3
ishl r0.x, vThreadID.x, l(2)
ld_structured r1.xyzw, vThreadID.x, l(0), t0[7].xyzw
ld_raw r2.x, r0.x, t1[2].xxxx
iadd r1.x, r1.x, r2.x
iadd r1.y, r1.y, cb0[2][1].x
store_raw u0[2].x, r0.x, r1.x
store_structured u1[4].xyzw, vThreadID.x, l(0), r1.xyzw
store_uav_typed u2[5].xyzw, vThreadID.xxxx, r1.xyzw
ret
