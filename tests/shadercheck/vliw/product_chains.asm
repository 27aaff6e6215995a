cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[2], immediateIndexed
dcl_uav_structured u0, 16
dcl_temps 3
dcl_thread_group 4, 1, 1
dcl_input vThreadIDInGroupFlattened
iadd r0.xyzw, vThreadIDInGroupFlattened.xxxx, cb0[0].xyzw
imul null, r1.x, r0.x, l(3)
imul null, r1.x, r1.x, r0.y
imul null, r1.x, r1.x, l(0x10001)
imul null, r1.x, r1.x, r0.z
imul null, r1.x, r1.x, r0.w
imul null, r1.y, r0.w, l(7)
imul null, r1.y, r1.y, l(0xFFFFFFF9)
umul null, r1.z, r0.z, r0.y
umul null, r1.z, r1.z, l(0x80000001)
umul null, r1.z, r1.z, r0.x
umul null, r1.z, r1.z, l(6)
imul null, r2.x, r0.y, r0.z
imul null, r1.w, r2.x, r0.w
imul null, r1.w, r1.w, r2.x
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
