cs_4_0
dcl_constantbuffer cb0[64], immediateIndexed; dcl_constantbuffer cb1[64], immediateIndexed; dcl_constantbuffer cb2[64], immediateIndexed; dcl_constantbuffer cb3[64], immediateIndexed
dcl_uav_structured u0, 32
dcl_uav_raw u1
dcl_thread_group 8, 1, 1
iadd r0.x, vThreadID.x, cb0[0].x
iadd r0.y, vThreadID.x, cb1[1].y
iadd r0.z, r0.x, r0.y
iadd r0.w, r0.z, r0.x
iadd r1.x, cb2[3].x, r0.w
iadd r1.x, r1.x, cb0[2].x
iadd r1.y, cb3[5].y, r0.z
iadd r1.y, r1.y, cb1[4].y
iadd r1.z, cb2[6].z, cb3[7].z
iadd r1.w, cb2[8].w, cb3[9].w
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r1.xyzw
ret
