cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 32
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
itof r0.x, vThreadID.x
add r0.x, -r0.x, l(1.0)
max r1.xyzw, l(0x00000001, 0x00000001, 0x80000003, 0x00000005), r0.xxxx
min r2.xyzw, l(0x80000001, 0x007FFFFF, 0x00000003, 0.5), -r0.xxxx
mul r1.y, r1.y, l(1.0)
mul r1.z, l(-1.0), r1.z
mad r1.w, r0.x, l(0.0), r1.w
mul r2.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0)
add r0.y, r0.x, l(0x00000001)
mul r2.w, r0.y, l(1.0)
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
ret
