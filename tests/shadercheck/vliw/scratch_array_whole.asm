cs_4_0
dcl_constantbuffer cb0[1], immediateIndexed
dcl_uav_structured u0, 16
dcl_temps 2
dcl_indexableTemp x0[4096], 4
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
imul null, r0.x, vThreadID.x, l(40)
mov x0[r0.x + 0].xyzw, cb0[0].xyzw
mov x0[4095].xyzw, l(1, 2, 3, 4)
mov r1.xyzw, x0[r0.x + 0].xyzw
iadd r1.xyzw, r1.xyzw, x0[4095].xyzw
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
ret
