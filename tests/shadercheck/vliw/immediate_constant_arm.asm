vs_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], immediateIndexed
dcl_input v0.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 4
iadd r3.xyzw, v0.xxxx, cb0[3].xyzw
ilt r2.w, r3.z, l(3)
if_z r2.w
  mov r3.xyzw, icb[3].xyzw
endif
mov o0.xyzw, v0.xyzw
mov o1.xyzw, r3.xyzw
ret
