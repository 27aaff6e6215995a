cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadIDInGroupFlattened
imad r0.xy, vThreadIDInGroupFlattened.xxxx, l(0x10000, 0x100, 0, 0), l(0x7F800001, 0xFF840000, 0, 0)
itof r1.x, vThreadIDInGroupFlattened.x
add r1.y, r1.x, l(-11.0)
max r2.x, r0.x, r1.x
max r2.y, r1.y, r0.y
min r2.z, r0.x, r1.y
min r2.w, r1.x, r0.y
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
