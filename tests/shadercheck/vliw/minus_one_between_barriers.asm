cs_5_0
dcl_uav_structured u0, 16
dcl_temps 2
dcl_thread_group 80, 1, 1
dcl_input vThreadID.x
sync_g_t
mov r1.x, l(-1)
sync_g_t
store_structured u0.x, vThreadID.x, l(0), r1.x
