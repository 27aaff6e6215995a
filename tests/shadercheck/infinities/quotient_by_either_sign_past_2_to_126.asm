cs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 12; dcl_thread_group 2, 3, 2
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(12), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(3, -2, 2, 0x12345678), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 13, 17, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(10, 0x7FFFFFFF, -2, 10), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 0, 0x12345678, 19), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
uge r8.w, r2.y, l(7)
callc_z r8.w, l0
ftou r7.xzw, r4.xyyy
movc r0.x, r3.wwww, l(15, 15, 15, 15), r1.wyzx
and r8.w, r3.y, l(5)
if_z r8.w
  mov r8.xy, l(3, 83, 0, 0)
  xor r8.x, r8.x, l(3)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r6.yw, r7.yxzz, r8.zwzw, cb1[1].xxxy
  ld_structured r1.xyz, r9.x, l(128), u0.wzwx
  bfrev r3.xy, l(18, 18, 18, 18)
  udiv r1.xyz, r2.yz, r0.xyzw, r3.xyzw
  ftoi r7.yz, -r7.xyzw
  and r8.w, r2.y, l(7)
  callc_z r8.w, l0
else
  and r8.xyzw, r3.wzxz, l(15, 7, 3, 1)
  ld_s_aoffimmi(1,-1,1) r6.xzw, null, r8.xyzw, t6.xyzw
  and r8.z, r0.w, l(3)
  mov r3.xyzw, cb0[r8.z + 1].ywzw
  div r5.xz, |r7.xxwy|, r4.wxyx
  mov r1.xzw, r0.xyxz
endif
dmovc r18.zw, r0.xyzw, r18.zwxy, r19.zwzw
ftou r7.w, cb1[5].zwxy
uge r8.w, r1.w, l(2)
if_nz r8.w
  ieq r2.y, r1.yywz, r0.wwxz
else
  ieq r3.xz, r0.wwxz, r1.yywz
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
store_structured u0.xyzw, r9.x, l(144), r18.xyzw
store_structured u0.xyzw, r9.x, l(160), r19.xyzw
ret
label l0
mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_d_cl_s r5.zw, null, r20.xyxx, t3.xyzw, s0, r5.xxxx, r5.xxxx, l(1.0)
div r4.xzw, cb1[6].zwwy, -r5.xyzz
countbits r0.y, r0.xyzw
ishr r8.xyzw, r3.xyzw, l(0, 2, 20, 28)
itof r5.yz, r8.xyzw
and r8.x, r2.w, l(3)
samplepos r5.xyzw, t9.xyxx, r8.x
or r0.y, cb0[3].xyzw, r3.zzzz
ret
