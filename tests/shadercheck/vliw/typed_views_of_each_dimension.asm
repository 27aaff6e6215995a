// Views of a format of 1D, 1D-array, 2D-array and 3D textures, stored to, loaded from and added to at coordinates
// that reach the last row, slice and depth, and past the end of each axis in turn, where loads read 0 and stores and
// atomics are dropped; among them a depth and slices whose element wraps past 2^32 onto the thread's own. Their size
// queries are compared too.
cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_typed_texture3d (float,float,float,float) u0
dcl_uav_typed_texture2darray (uint,uint,uint,uint) u1
dcl_uav_typed_texture1darray (float,float,float,float) u2
dcl_uav_typed_texture1d (float,float,float,float) u3
dcl_uav_structured u4, 64
dcl_temps 6
dcl_thread_group 8, 4, 2
dcl_input vThreadID.xyz
dcl_input vThreadIDInGroupFlattened
// (x, y, z) = (tx + 8 tz, 2 ty + tx % 2, ty): every element of each thread its own, up to x 15, y 7 and z 3.
imad r0.x, vThreadID.z, l(8), vThreadID.x
and r0.y, vThreadID.x, l(1)
imad r0.y, vThreadID.y, l(2), r0.y
mov r0.z, vThreadID.y
itof r1.xyzw, r0.xyzx
add r1.xyzw, r1.xyzw, l(0.5, 1.5, 2.5, 3.5)
store_uav_typed u0.xyzw, r0.xyzz, r1.xyzw
// One axis past its end at a time: x + 16, y + 8 and z + 4 would lie in the next row, slice or depth.
iadd r2.xyzw, r0.xyzx, l(16, 8, 4, 0)
store_uav_typed u0.xyzw, r2.xyzz, l(-1.0, -1.0, -1.0, -1.0)
mov r3.xyz, r0.xyzx
mov r3.x, r2.x
ld_uav_typed r4.xyzw, r3.xyzz, u0.xyzw
store_structured u4.xyzw, vThreadIDInGroupFlattened.x, l(0), r4.xyzw
mov r3.xyz, r0.xyzx
mov r3.y, r2.y
store_uav_typed u0.xyzw, r3.xyzz, l(-2.0, -2.0, -2.0, -2.0)
mov r3.xyz, r0.xyzx
mov r3.z, r2.z
store_uav_typed u0.xyzw, r3.xyzz, l(-3.0, -3.0, -3.0, -3.0)
iadd r3.z, r0.z, l(0x2000000)
store_uav_typed u0.xyzw, r3.xyzz, l(-4.0, -4.0, -4.0, -4.0)
ld_uav_typed r4.xyzw, r0.xyzz, u0.wzyx
store_structured u4.xyzw, vThreadIDInGroupFlattened.x, l(16), r4.xyzw
// The 2D array: (x, y, slice) with the slice ty / 2, 0 or 1, and the old values, which each thread has alone; then
// past the last slice.
ushr r3.z, vThreadID.y, l(1)
mov r3.xy, r0.xyxx
imm_atomic_iadd r5.x, u1, r3.xyzz, vThreadIDInGroupFlattened.x
iadd r3.w, r3.z, l(2)
imm_atomic_iadd r5.y, u1, r3.xyww, l(7)
mov r3.y, r2.y
imm_atomic_iadd r5.z, u1, r3.xyzz, l(9)
mov r3.y, r0.y
iadd r3.w, r3.z, l(0x2000000)
atomic_iadd u1, r3.xyww, l(11)
ld_uav_typed r5.w, r0.xyyy, u1.yzwx
store_structured u4.xyzw, vThreadIDInGroupFlattened.x, l(32), r5.xyzw
// The 1D array and the 1D view: (x, slice) = (tx + 8 (ty % 2), ty / 2) in the threads of tz 0, slice 2 or x + 16 in
// the others.
and r3.y, vThreadID.y, l(1)
imad r3.x, r3.y, l(8), vThreadID.x
ushr r3.y, vThreadID.y, l(1)
if_nz vThreadID.z
  iadd r3.y, r3.y, l(2)
  iadd r3.z, r3.x, l(16)
  store_uav_typed u3.xyzw, r3.zzzz, r1.xyzw
else
  store_uav_typed u3.xyzw, r3.xxxx, r1.wzyx
endif
store_uav_typed u2.xyzw, r3.xyyy, r1.xyzw
iadd r3.y, r3.y, l(0x10000000)
store_uav_typed u2.xyzw, r3.xyyy, l(-5.0, -5.0, -5.0, -5.0)
// The sizes of each view.
resinfo_uint r4.xyzw, l(0), u0.xyzw
resinfo_uint r5.xyzw, l(0), u1.xyzw
imad r4.x, r4.x, l(256), r5.x
imad r4.y, r4.y, l(256), r5.y
imad r4.z, r4.z, l(256), r5.z
resinfo_uint r5.xyzw, l(0), u2.xyzw
imad r4.w, r5.x, l(256), r5.y
resinfo_uint r5.xyzw, l(0), u3.xyzw
imad r4.w, r4.w, l(256), r5.x
store_structured u4.xyzw, vThreadIDInGroupFlattened.x, l(48), r4.xyzw
ret
