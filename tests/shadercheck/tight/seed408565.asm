ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_raw t0
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_sgv constant v6.x, rendertarget_array_index; dcl_input_ps_sgv constant v7.x, viewport_array_index
dcl_input vCoverage
dcl_input_ps_siv linear v9.xy, clip_distance; dcl_input_ps_siv linear v9.z, cull_distance
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(19, -3, -2, 4), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(13, 4, 19, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(6, 31, -4, 32), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
ishl r8.x, v6.x, l(4); iadd r8.x, r8.x, v7.x; iadd r1.z, r1.z, r8.x
and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
bfi r1.y, r1.xyzw, l(12, 6, 1, -1), cb0[0].xyzw, r2.xyzw
iadd r2.xzw, r3.yxzx, l(0, 0, 0, 0)
mul r8.yzw, -r6.zzyz, r5.xyzw
add r4.yzw, r8.xyzw, l(0.3, 0.5, 0.0, 100.0)
mad r20.xyzw, r6.zxwz, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
sample_c_aoffimmi(7,-1,0) r7.xyzw, r20.xyzx, t5.xxxx, s1, r7.x
and r8.xyzw, cb0[7].xyzw, l(15, 7, 1, 0)
and r9.y, r1.z, l(3)
ldms r6.xyw, r8.xyzw, t10.xyzw, r9.y
itof r7.yzw, r2.xzww
ilt r8.w, cb0[7].z, l(7)
if_z r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
and r8.xyzw, r1.xzwy, l(15, 7, 1, 1)
ld_aoffimmi(5,-2,0) r7.z, r8.xyzw, t5.zwzw
max_sat r6.yw, r4.yxyx, r6.zxwz
deriv_rty_coarse r5.xyz, r5.xyzw
and r8.w, r0.z, l(2)
if_nz r8.w
  ineg r8.yzw, r3.yzxx
  iadd r3.yzw, cb0[0].yyxw, r8.xyzw
  itof r7.z, r7.xyzw
  and r8.y, r0.w, l(252)
  ld_raw_s r3.xyw, r9.w, r8.y, t0.zwwx
  check_access_mapped r0.y, r9.w
endif
udiv r3.w, r0.z, r3.wxzw, l(2)
rcp r6.w, cb1[4].xyzw
umax r0.z, r3.xyzw, r3.wwxw
bfi r1.yw, r3.yyyx, r0.xxww, r3.xyzw, r2.zzww
ushr r0.yz, r1.yyxw, r1.ywzw
and r8.x, r2.w, l(252)
ld_raw r0.xyw, r8.x, t0.zzzz
itof r5.y, l(-1, -1, -1, -1)
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
