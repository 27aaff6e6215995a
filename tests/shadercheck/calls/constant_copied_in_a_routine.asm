cs_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {9, 0, 11, 12} }
dcl_constantbuffer cb0[4], immediateIndexed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
mov r3.xyzw, cb0[3].xyzw
call l0
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
ret
label l0
mov r3.xyzw, icb[1].xyzw
ilt r1.xyzw, r3.yyyy, l(1, 1, 1, 1)
ret
