cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u2, 8
dcl_uav_typed_buffer (float,float,float,float) u5
dcl_temps 3
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
iadd r0.x, vThreadID.x, l(512)
ld_structured r1.xy, r0.x, l(0), u2.xyxx
ld_structured r1.z, vThreadID.x, l(4), u2.xxxx
iadd r1.z, r1.z, r1.x
store_structured u2.xy, vThreadID.x, l(0), r1.zyzz
iadd r0.y, vThreadID.x, l(544)
store_structured u2.xy, r0.y, l(0), l(7, 9, 0, 0)
ret
