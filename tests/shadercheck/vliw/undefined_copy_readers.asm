// Copies of a register that the shader never writes (r5): one stored beside a known value, which reaches the store as
// the undefined value itself (the copy writes nothing and leaves the program), and copies whose modifier fixes part
// of the result: a saturation lies in [0, 1], and -|r5.w| has its sign bit set.
cs_5_0
dcl_uav_raw u0
dcl_temps 8
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r7.x, vThreadID.x, l(4)
mov r0.x, l(2.0)
mov r0.y, r5.y
mov_sat r0.z, r5.z
mov r0.w, -|r5.w|
store_raw u0.xyzw, r7.x, r0.xyzw
ret
