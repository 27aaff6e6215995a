ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s1, mode_comparison
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps linear centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xyzw, position
dcl_input vCoverage
dcl_output o1.xyzw
dcl_output oDepthLE
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
mov r4.xyzw, l(1.0, 2.0, 3.0, 4.0)
mov r5.xyzw, l(5.0, 6.0, 7.0, 8.0)
mov r20.xy, l(0.3, 0.2, 0, 0)
imad r2.xyzw, r9.xxxx, l(18, -2, 0, 3), cb0[2].xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
ilt r8.w, r2.y, l(3)
callc_nz r8.w, l0
and r8.w, cb0[7].z, l(1)
callc_nz r8.w, l0
if_z r8.w
  lt r8.xyzw, l(3.0, 100.0, -1.0, -1.0), r5.zzzz
  movc r5.xyzw, r8.xyzw, -r4.xyzw, cb1[7].xzyx
endif
mov o1.xyzw, r5.xyzw
ret
label l0
if_z r8.w
else
  deriv_rtx r6.xw, |r7.xxxx|
  mov r8.xyzw, -r6.xyzw
  mov r4.zw, -r8.xyzw
endif
sample_c r7.xyz, r20.xyxx, t3.xxxx, s1, r6.x
uge r8.w, cb0[7].w, l(6)
if_z r8.w
endif
and r5.xyzw, r8.xyzw, l(100.0, 0.0, 0.5, 1.0)
ret
