cs_5_0
dcl_constantbuffer cb0[4], immediateIndexed
dcl_uav_structured u0, 16
dcl_temps 3; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 4, 128; dcl_thread_group 128, 1, 1
dcl_input vThreadID.x
dcl_input vThreadIDInGroupFlattened
mov x0[0].xyzw, cb0[0].xyzw
mov x0[1].xyzw, cb0[1].xyzw
mov x0[2].xyzw, cb0[2].xyzw
mov x0[3].xyzw, cb0[3].xyzw
and r1.x, vThreadID.x, l(1)
mov r0.xyzw, x0[r1.x + 2].xyzw
store_structured g0.x, vThreadIDInGroupFlattened, l(0), r0.x
sync_g_t
xor r1.y, vThreadIDInGroupFlattened, l(64)
ld_structured r2.x, r1.y, l(0), g0.xxxx
mov r0.x, r2.x
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
ret
