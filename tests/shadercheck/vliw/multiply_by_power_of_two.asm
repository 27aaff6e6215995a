cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
imad r1.xyzw, vThreadID.xxxx, l(8, 8, 8, 8), cb0[1].xyzw
imul null, r2.xyzw, l(16, 16, 16, 16), r1.wzyx
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
ret
