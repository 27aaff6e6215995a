cs_5_1
dcl_globalFlags refactoringAllowed
dcl_resource_structured t0[1:3], 16, space=0
dcl_resource_raw t1[4:5], space=0
dcl_resource_buffer (uint,uint,uint,uint) t2[6:7], space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) u0[0:0], space=0
dcl_input vThreadID.x
dcl_thread_group 8, 1, 1
dcl_temps 4
udiv null, r0.x, vThreadID.x, l(3)
and r0.y, vThreadID.x, l(1)
ishl r0.z, vThreadID.x, l(2)
ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r1.xyzw, vThreadID.x, l(0), t0[r0.x + 1].xyzw {nonuniform}
ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r2.x, r0.z, t1[r0.y + 4].xxxx {nonuniform}
ld_indexable(buffer)(uint,uint,uint,uint) r3.xyzw, vThreadID.xxxx, t2[r0.y + 6].xyzw {nonuniform}
iadd r1.x, r1.x, r2.x
iadd r1.y, r1.y, r3.y
iadd r1.z, r1.z, r3.w
bufinfo r2.y, t2[r0.y + 6].xxxx {nonuniform}
iadd r1.w, r1.w, r2.y
store_uav_typed u0[0].xyzw, vThreadID.xxxx, r1.xyzw
ret
