cs_5_1
dcl_constantbuffer cb0[0:0][1], immediateIndexed, space=0
dcl_uav_raw u0[1:2], space=0
dcl_uav_structured u1[3:4], 16, space=0
dcl_input vThreadID.x
dcl_thread_group 8, 1, 1
dcl_temps 3
ishl r0.x, vThreadID.x, l(2)
and r1.x, cb0[0][0].x, l(1)
iadd r1.y, -r1.x, l(1)
ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r2.x, r0.x, u0[r1.y + 1].xxxx
store_raw u0[r1.x + 1].x, r0.x, r2.x
store_structured u1[r1.y + 3].xy, vThreadID.x, l(4), r2.xxxx
ret
