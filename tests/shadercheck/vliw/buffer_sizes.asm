cs_5_0
dcl_resource_raw t0
dcl_resource_structured t1, 12
dcl_resource_buffer (float,float,float,float) t2
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 3
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadID.x, l(4)
bufinfo r1.x, t0
bufinfo r1.y, t1
bufinfo r1.z, t2
mov r1.w, l(0)
store_raw u1.xyzw, r0.x, r1.xyzw
ret
