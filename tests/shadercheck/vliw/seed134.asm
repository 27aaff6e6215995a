vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v3.x, instance_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(0, 31, 2, 0x80000000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(10, 4, -1, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(10, 10, 10, 10), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imad r1.xy, v3.xxxx, l(3, 5, 0, 0), r1.xyxx
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
ishl r0.yzw, r2.xyzw, r3.zxxw
uge r8.w, r0.x, l(7)
if_nz r8.w
  ishl r1.xyzw, r2.xyzw, r3.zxxw
endif
itof r4.xw, r4.xyzw
and r8.w, r3.w, l(252)
ld_raw r0.z, r8.w, t0.zyyx
and r8.y, r0.y, l(252)
ld_raw_s r2.xz, r9.w, r8.y, t0.xzwx
check_access_mapped r3.w, r9.w
mul r6.yw, r5.xzwz, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
and r8.w, r0.w, l(252)
ld_raw_s r2.zw, r9.w, r8.w, t0.xyzw
check_access_mapped r1.x, r9.w
firstbit_lo r1.xyw, r2.xyzw
and r8.x, r2.z, l(3)
samplepos r6.zw, t9.xyxx, r8.x
sincos r6.zw, null, cb1[6].xxxx
ilt r1.x, r0.xzwy, r3.xyzw
mad r7.w, r4.xzwz, -cb1[3].xxxz, l(7.25, 0.0, 1.0, -1.0)
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
