ps_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_output o7.xyzw
dcl_temps 9
mov r8.x, l(1)
mov r3.xyzw, icb[1].xyzw
ld r3.z, r8.xxxx, t11.xyzw
mov o7.xyzw, r3.xyzw
ret
