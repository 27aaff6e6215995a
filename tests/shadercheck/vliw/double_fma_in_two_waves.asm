cs_5_0
dcl_uav_structured u0, 16
dcl_tgsm_structured g0, 16, 80
dcl_temps 3
dcl_thread_group 80, 1, 1
dcl_input vThreadID.x
utof r0.x, vThreadID.x
ftod r0.xy, r0.x
dfma r1.xy, r0.xyxy, r0.xyxy, r0.xyxy
dtof r2.x, r1.xyxx
store_structured g0.x, vThreadID.x, l(0), r2.x
store_structured u0.x, vThreadID.x, l(0), r2.x
ret
