cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 2
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
iadd r0.x, vThreadID.x, l(-2)
iadd r1.xyzw, -|r0.xxxx|, l(10, 10, 10, 10)
iadd r1.y, -r0.x, l(10)
iadd r1.z, |r0.x|, l(10)
ineg r1.w, -|r0.x|
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
ret
