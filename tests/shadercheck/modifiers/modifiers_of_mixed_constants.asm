cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 48
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
utof r0.xyzw, vThreadID.xxxx
itof r0.xyw, l(1, -1, 0, 1)
mov r1.xyzw, -|r0.wyyw|
mov r2.xyzw, |r0.wyyw|
mov r3.xyzw, -|r0.ywwy|
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
store_structured u0.xyzw, vThreadID.x, l(32), r3.xyzw
ret
