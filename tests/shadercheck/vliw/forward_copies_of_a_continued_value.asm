ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_input_ps constant v0.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xyzw, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output oMask
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(4, 13, 0, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1, -3, 0x12345678, 32), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r4.xyzw, v3.zwzw, l(0.5, 2.0, -1.0, 0.125), r4.xyzw
ibfe r1.y, l(10, 10, 10, 10), r1.xyzw, r1.xwyw
if_nz r8.w
  mul r5.xyzw, l(2.0, 2.0, -4.0, 0.0), -cb1[4].yyxy
  ilt r8.w, r2.w, l(2)
  if_nz r8.w
    imax r3.x, cb0[5].zwzx, -r1.xyzw
    add r4.y, l(-4.0, -4.0, -4.0, -4.0), r6.xyzw
    iadd r2.w, icb[r8.x + 0].wxyw, cb0[6].xzwz
    if_nz r8.w
    mov o4.xyzw, r0.xyzw
    mov o5.xyzw, r1.xyzw
    mov o6.xyzw, r2.xyzw
    mov o7.xyzw, r3.xyzw
    mov o0.xyzw, r4.xyzw
    mov o1.xyzw, r5.xyzw
    mov o2.xyzw, r6.xyzw
    mov o3.xyzw, r7.xyzw
    mov oMask, r2.x
    ret
    endif
  endif
  mad r20.xyzw, r6.zzxz, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_c_cl_s r4.xzw, null, r20.xyzw, t8.xxxx, s1, r4.x, l(3.0)
  and r1.xzw, r0.xyzw, r3.yyyz
  dp3 r6.xyzw, r4.xyzw, |r6.ywwz|
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
mov oMask, r2.x
ret
