cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 16
dcl_temps 8
dcl_thread_group 32, 1, 1
dcl_input vThreadID.x
and r8.xyzw, cb0[0].xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
itof r6.xyzw, r8.xyzw
mov r4.xw, l(0x80000000, 0.0, 0x7F800000, 1.0)
dp2 r5.xw, r4.xyzw, r6.wxwy
dp3 r5.y, r4.xyzw, r6.xyzw
dp4 r5.z, r4.xyzw, r6.xyzw
store_structured u0.xyzw, vThreadID.x, l(0), r5.xyzw
ret
