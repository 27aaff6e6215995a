vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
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
iadd r9.x, r9.x, v2.x
imad r0.xyzw, r9.xxxx, l(19, 4, 18, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(6, 5, 1, 1000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(10, 10, 3, 31), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mul r7.xyzw, -r4.xxxw, r5.xyzw
and r8.x, r2.w, l(3)
samplepos r7.zw, t9.xyxx, r8.x
umax r1.w, r3.wyzy, r0.xzwz
msad r6.xy, r5.zwzw, r5.wyxx, r5.xwyw
lt r5.xw, r6.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
mov r8.xy, l(6, 8, 0, 0)
umin r8.x, r8.x, r8.y
imul null, r8.y, r8.y, r8.x
xor r8.x, r8.x, l(5)
iadd r8.x, r8.x, l(5)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r5.yzw, |r5.xyzw|, r8.zwzw, r6.xxxx
ilt r8.w, r1.y, l(1)
if_nz r8.w
  mul r7.yz, r5.xywx, r5.xywx
else
  mul r4.yzw, r5.xywx, r5.xywx
endif
and r8.z, r2.y, l(3)
mov x0[r8.z + 0].yz, r1.xyzw
mad r20.xyzw, r7.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
sample_c_lz_aoffimmi(-6,0,0) r6.xyzw, r20.xxxx, t2.xxxx, s1, r5.z
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
