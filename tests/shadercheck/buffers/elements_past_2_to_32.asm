cs_5_0
dcl_resource_structured t0, 12
dcl_uav_structured u0, 12
dcl_uav_structured u1, 16
dcl_resource_raw t1
dcl_uav_raw u2
dcl_uav_structured u3, 16
dcl_temps 6
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
// Elements of 12 bytes: 0, 0x55555556 and 0xAAAAAAAC, whose bytes pass 2^32 by 8 and 16, and 2.
imul null, r0.x, vThreadID.x, l(0x55555556)
// Elements of 16 bytes: 1, 0x40000001, 0x80000001 and 0xC0000001, whose bytes pass 2^32 by 16.
ishl r0.y, vThreadID.x, l(30)
iadd r0.y, r0.y, l(1)
ishl r0.z, vThreadID.x, l(2)
ld_structured r1.xyz, r0.x, l(0), t0.xyzx
mov r1.w, l(0)
store_structured u3.xyzw, r0.z, l(0), r1.xyzw
ld_structured r2.xy, r0.x, l(4), u0.xyxx
mov r2.zw, l(0, 0, 0, 0)
iadd r0.w, r0.z, l(1)
store_structured u3.xyzw, r0.w, l(0), r2.xyzw
ld_structured r3.xyzw, r0.y, l(0), u1.xyzw
iadd r0.w, r0.z, l(2)
store_structured u3.xyzw, r0.w, l(0), r3.xyzw
// Each thread's own words, which may land only where the element is.
iadd r4.xyzw, vThreadID.xxxx, l(100, 200, 300, 400)
store_structured u1.xyzw, r0.y, l(0), r4.xyzw
store_structured u0.x, r0.x, l(8), r4.y
atomic_iadd u0, r0.xyxx, l(1000)
imm_atomic_umax r5.x, u1, r0.yyyy, r4.w
// Raw addresses from 0xFFFFFFF0, whose words from 2^32 on may wrap, and stores whose words all lie below it.
iadd r5.xy, r0.zzzz, l(0xFFFFFFF0, 0xFFFFFFE8, 0, 0)
ld_raw r1.xyzw, r5.x, t1.xyzw
iadd r0.w, r0.z, l(3)
store_structured u3.xyzw, r0.w, l(0), r1.xyzw
store_raw u2.xy, r5.y, r4.xyxx
ld_raw r2.x, l(0xFFFFFFFC), u2.xxxx
iadd r2.x, r2.x, r1.x
store_structured u3.x, r0.z, l(12), r2.x
