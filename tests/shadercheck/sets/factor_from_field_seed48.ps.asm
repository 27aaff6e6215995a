ps_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_input_ps constant v4.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear noperspective v2.xy
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output oDepthLE
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v4.x
imad r0.xyzw, r9.xxxx, l(8, 0x12345678, -1, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 7, -4, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(31, 14, -4, 1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 6, 14, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
iadd r0.xyzw, r0.xyzw, v4.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v0.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r4.xyzw, v0.zwzw, l(0.5, 2.0, -1.0, 0.125), r4.xyzw
ddiv r19.xy, r18.xyxy, r18.zwzw
udiv r2.xyzw, null, r0.ywxy, l(1, 1, 1, 1)
ilt r8.w, r2.z, l(1)
if_nz r8.w
  mov r4.x, |cb1[0].wyyx|
else
  max r4.x, r5.zwyy, cb1[0].zwyw
endif
mad r20.xyzw, r5.xyzw, l(0.1), l(0.015625)
sample_b_cl_s_aoffimmi(0,0,0) r4.yw, null, r20.xxxx, t2.xyzw, s0, l(0.5), l(5.0)
and r8.y, r1.z, l(3)
mov r3.w, cb0[r8.y + 2].xyzw
ult r0.yz, r0.zzww, cb0[6].wyxw
round_pi r8.yw, -r6.xyzw
ftou r7.yw, r8.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
min oDepthLE, v0.z, r4.w
ret
