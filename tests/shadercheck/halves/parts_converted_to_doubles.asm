cs_5_0
dcl_globalFlags enableDoublePrecisionFloatOps
dcl_uav_structured u0, 32
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
imad r0.x, vThreadID.x, l(0x01234567), l(0x89abcdef)
and r0.yz, r0.xxxx, l(0, 0xffff, 0xff, 0)
utod r1.xy, r0.y
itod r1.zw, r0.z
ushr r0.w, r0.x, l(16)
utod r2.xy, r0.w
mov r2.zw, l(0, 0, 0, 0)
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r2.xyzw
ret
