cs_5_0
dcl_immediateConstantBuffer { {-1.25, -1.25, 4.0, 12.0}, {0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000},
                              {4.0, -1.25, -1.25, 1.0}, {0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000},
                              {-1.25, -1.25, -4.0, 0.5}, {0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000},
                              {-1.25, 3.0, -1.25, 4.0}, {0x7F000000, 0x7F000000, -1.0, 0x7F000000} }
dcl_uav_raw u0
dcl_temps 4
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
ishl r0.x, vThreadID.x, l(1)
mov r1.xyzw, icb[r0.x + 0].xyzw
mov r2.xyzw, icb[r0.x + 1].xyzw
dp4 r3.x, r1.xyzw, r2.xyzw
dp3 r3.y, r1.yxzw, r2.yxzw
dp2 r3.z, r1.xzxx, r2.xzxx
dp4 r3.w, r1.wzyx, r2.wzyx
imul null, r0.x, vThreadID.x, l(16)
store_raw u0.xyzw, r0.x, r3.xyzw
dp4_sat r3.x, r1.xyzw, r2.xyzw
dp3_sat r3.y, r1.yxzw, r2.yxzw
iadd r0.x, r0.x, l(64)
store_raw u0.xy, r0.x, r3.xyxx
ret
