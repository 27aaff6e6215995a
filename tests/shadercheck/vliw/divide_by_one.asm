cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 16
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(5, 3, 0x7FFFFFFF, 19), cb0[0].xyzw
mov r1.xyzw, l(1, 1, 7, 0xFFFFFFFF)
udiv r2.x, null, r0.x, l(1)
udiv r2.y, null, r0.z, r1.x
udiv r2.z, null, r0.w, r1.z
udiv null, r2.w, r0.y, r1.w
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
