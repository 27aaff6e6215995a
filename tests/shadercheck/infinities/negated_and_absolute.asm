cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
utof r0.x, vThreadID.x
mad r0.x, r0.x, l(0.1), l(1.0)
div r1.x, r0.x, l(0.0)
div r1.y, -r0.x, l(0.0)
mov r2.x, -r1.x
mov r2.y, |r1.y|
mov r2.z, -|r1.x|
mov r2.w, -r1.y
store_structured u0.xyzw, vThreadID.x, l(0), r2.xyzw
ret
