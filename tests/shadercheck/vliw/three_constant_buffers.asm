cs_4_0
dcl_constantbuffer cb0[64], immediateIndexed; dcl_constantbuffer cb1[64], immediateIndexed; dcl_constantbuffer cb2[64], immediateIndexed
dcl_uav_structured u0, 64
dcl_thread_group 8, 1, 1
iadd r0.x, vThreadID.x, cb0[0].x
iadd r0.y, vThreadID.x, cb1[0].y
iadd r0.z, vThreadID.x, cb2[0].z
iadd r0.w, vThreadID.x, cb0[40].w
iadd r1.x, r0.x, cb1[40].x
iadd r1.y, r0.y, cb2[40].y
iadd r1.z, r0.z, cb0[20].z
iadd r1.w, r0.w, cb1[20].w
iadd r2.x, r1.x, cb2[20].x
iadd r2.y, r1.y, cb0[60].y
iadd r2.z, r1.z, cb1[60].z
iadd r2.w, r1.w, cb2[60].w
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(32), r2.xyzw
ret
