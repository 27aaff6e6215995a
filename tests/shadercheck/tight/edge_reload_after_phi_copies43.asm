cs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_resource_structured t1, 32
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_raw t0
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texturecube (float,float,float,float) t7
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 8; dcl_thread_group 2, 2, 2
dcl_input vThreadIDInGroup.xyz; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadIDInGroup.z, l(2), vThreadIDInGroup.y
imad r9.y, r9.y, l(2), vThreadIDInGroup.x
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.z, l(8), r9.y
dcl_input vThreadIDInGroupFlattened
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, -1, 16, 4), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(12, 12, 12, 12), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imad r8.z, r9.x, l(16), l(256)
store_raw u1.xyzw, r8.z, r3.wywz
if_z r8.w
else
  xor r0.zw, r1.wxwz, r2.yyyy
endif
ishl r1.xyz, r3.wxww, r0.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  and r8.x, r0.w, l(31)
  ld_structured r3.xyw, r8.x, l(4), t1.xyzw
  mov r11.x, l(0)
  and r11.y, cb0[0].y, l(5)
  loop
    uge r11.z, r11.x, r11.y
    breakc_nz r11.z
    mov r3.xw, cb0[r11.x + 1].wwww
    mov r6.yw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
    max r6.xw, r6.wyxz, r5.wzxy
    ishl r1.xyzw, r3.ywzw, r0.ywyz
      firstbit_hi r2.w, cb0[5].wyyx
      sample_d r4.xyzw, r20.xyxx, t3.xyzw, s0, r7.xxxx, r7.xxxx
    iadd r11.x, r11.x, l(1)
  endloop
  bufinfo r1.w, t0.x
  ige r2.x, r3.xyzw, -cb0[2].yyyy
  mov r8.xy, l(0, 28, 0, 0)
  movc r2.z, r8.zzzz, r3.zzxx, r0.xzyw
  sample_l r5.yzw, r20.xyxx, t4.xyzw, s0, r5.x
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  imm_atomic_imin r3.z, u0, r8.xyxx, r1.w
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
