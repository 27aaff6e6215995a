cs_5_0
dcl_globalFlags refactoringAllowed
dcl_resource_texture2dms(4) (float,float,float,float) t0
dcl_resource_texture2dmsarray(8) (uint,uint,uint,uint) t3
dcl_uav_raw u0
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
and r0.x, vThreadIDInGroupFlattened.x, l(3)
ushr r0.y, vThreadIDInGroupFlattened.x, l(2)
mov r0.z, l(1)
ldms r1.xyzw, r0.xyyy, t0.xyzw, r0.y
ishl r3.x, vThreadIDInGroupFlattened.x, l(6)
store_raw u0.xyzw, r3.x, r1.xyzw
ldms r1.xyzw, r0.xyzz, t3.yxwz, vThreadIDInGroupFlattened.x
iadd r3.y, r3.x, l(16)
store_raw u0.xyzw, r3.y, r1.xyzw
sampleinfo_uint r1.x, t0.x
sampleinfo_uint r1.y, t3.x
samplepos r2.xy, t0.xyxx, vThreadIDInGroupFlattened.x
samplepos r2.zw, t3.xxxy, r0.y
iadd r3.y, r3.x, l(32)
store_raw u0.xyzw, r3.y, r2.xyzw
resinfo_uint r1.xyzw, l(0), t3.xyzw
mov r1.w, r1.y
iadd r3.y, r3.x, l(48)
store_raw u0.xyzw, r3.y, r1.xyzw
ret
