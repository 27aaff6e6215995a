cs_5_0
dcl_resource_raw t1
dcl_resource_structured t2, 16
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 16, 1, 1
ishl r0.x, vThreadID.x, l(4)
ld_raw_s r1.xyzw, r2.x, r0.x, t1.xyzw
check_access_mapped r2.y, r2.x
ld_structured_s r3.xyzw, r2.z, vThreadID.x, l(0), t2.wzyx
check_access_mapped r2.w, r2.z
ishl r0.x, vThreadID.x, l(6)
store_raw u0.xyzw, r0.x, r1.xyzw
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r2.xyzw
iadd r0.x, r0.x, l(16)
store_raw u0.xyzw, r0.x, r3.xyzw
ret
