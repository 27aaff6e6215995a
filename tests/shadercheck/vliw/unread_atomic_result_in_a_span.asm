cs_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 8; dcl_thread_group 4, 2, 1
dcl_input vThreadIDInGroup.xyz; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xyz
mov r1.xyzw, cb1[1].xyzw
mov r2.xyzw, cb1[2].xyzw
mov r8.xyzw, cb1[0].xyzw
mov r9.xyzw, vThreadIDInGroup.xyzx
if_nz r8.w
endif
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  mov r8.y, l(140)
  imm_atomic_iadd r2.z, u0, r8.xyxx, r1.y
  iadd r1.zw, icb[r8.z + 0].xyzw, l(14, 14, 14, 14)
  iadd r3.xyzw, r2.xyzy, -r2.xyzy
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  mov r2.xyzw, r3.xyzw
endloop
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
ret
