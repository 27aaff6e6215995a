cs_5_0
dcl_globalFlags refactoringAllowed
dcl_resource_raw t0
dcl_resource_raw t1
dcl_resource_raw t2
dcl_uav_raw u0
dcl_input vThreadIDInGroup.x
dcl_temps 3
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadIDInGroup.x, l(2)
ld_raw r1.x, l(0), t0.xxxx
and r1.x, r1.x, l(1)
ld_raw r2.x, r0.x, t[r1.x + 1].xxxx
store_raw u0.x, r0.x, r2.x
ret
