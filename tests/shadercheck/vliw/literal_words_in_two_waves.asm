cs_5_0
dcl_uav_structured u0, 16
dcl_tgsm_structured g0, 4, 80
dcl_temps 2
dcl_thread_group 80, 1, 1
dcl_input vThreadID.x
utof r0.x, vThreadID.x
mul r1.xyzw, r0.xxxx, l(1.0, 340282346638528859811704183484516925440.0, -0.5, 2.0)
min r1.xyzw, r1.xyzw, l(0x7f7fffff, 0x7f7fffff, 0xff7fffff, 0x7fffffff)
store_structured g0.x, vThreadID.x, l(0), r1.x
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
