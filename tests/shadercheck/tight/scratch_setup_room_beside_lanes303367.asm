gs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_input vPrim
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 3
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(-4, 7, 17, 4), cb0[0].xyzw
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(6, -3, 16, -1), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(18, 11, -1, 11), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
ieq r0.xyz, r2.xyzw, r1.xyzw
ne r8.xyzw, r7.xyzw, r5.zwyx
and r7.xyzw, r8.xyzw, cb1[0].yywx
umax r8.xy, r0.xyzw, l(2)
imin r2.xy, r8.xyzw, l(188)
and r8.z, r0.w, l(3)
mov r3.yzw, cb0[r8.z + 4].xyxw
sample_c_lz_s r5.xw, null, r20.xyxx, t3.xxxx, s1, r4.z
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
