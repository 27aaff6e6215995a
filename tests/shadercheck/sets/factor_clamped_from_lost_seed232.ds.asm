ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][4].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc4.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][4].x
imad r0.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1000, 5, 1, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-1, 15, 3, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(4, 4, 4, 4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
call l0
and r8.x, r2.w, l(252)
ld_raw r0.z, r8.x, t0.wzwz
and r8.y, r1.x, l(1)
mov r3.zw, x0[r8.y + 2].xyzw
mad r20.xyzw, r4.wxyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_l r6.xyzw, r20.xxxx, t2.xyzw, s0, r5.x
and r8.y, r2.x, l(1)
mov r3.xw, x0[r8.y + 1].wwxy
and r8.x, r2.z, l(3)
mov r1.y, cb0[r8.x + 4].xwyy
udiv r3.xz, null, r1.xxzz, l(1, 1, 1, 1)
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
and r8.xy, r0.xyxx, l(3, 3, 0, 0)
itof r8.xy, r8.xyxx
mad r8.xy, r8.xyxx, l(0.25, 0.25, 0, 0), vDomain.xyxx
mad o0.xy, r8.xyxx, l(0.875, 0.875, 0, 0), l(-0.8125, -0.8125, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
label l0
ge r8.yzw, r7.zzxz, r7.yzzw
and r7.yzw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
and r8.y, r3.y, l(252)
ld_raw r2.xw, r8.y, t0.xzww
ilt r1.x, r3.xyzw, r2.yyyy
imax r7.z, r5.xyzw, r7.xyzw
ishr r0.z, r0.xxxx, r0.zwww
and r8.w, r0.w, l(3)
mov x0[r8.w + 0].xyzw, cb0[2].xyzw
ret
