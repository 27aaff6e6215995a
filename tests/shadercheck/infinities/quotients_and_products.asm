cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
utof r0.x, vThreadID.x
mad r0.y, r0.x, l(0.1), l(1.0)
div r1.x, r0.y, l(0.0)
div r1.y, -r0.y, l(0.0)
mov r2.x, -r1.x
mov r2.y, |r1.y|
mov r2.z, -|r1.x|
mov r2.w, -r1.y
store_structured u0.xyzw, vThreadID.x, l(0), r2.xyzw
mul r0.x, r0.x, l(3.14159274)
sincos r1.x, null, r0.x
mul r3.xyzw, r1.xxxx, l(0x7F800000, 0xFF800000, 0x7F800000, 0xFF800000)
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
ret
