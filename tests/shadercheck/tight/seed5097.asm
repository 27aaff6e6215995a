gs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_temps 21; dcl_indexableTemp x0[4], 4
imad r9.x, vGSInstanceID, l(16), vPrim
imad r1.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[1].xyzw
sample_l_s r7.yz, r9.w, r20.xyzx, t6.xyzw, s0, l(1.0)
check_access_mapped r0.w, r9.w
ilt r8.w, r1.y, l(5)
callc_z r8.w, l0
mov r3.xyzw, x0[r8.w + 0].xyzw
mov o7.xyzw, r3.xyzw
label l0
and r8.w, r0.w, l(3)
mov x0[r8.w + 0].yw, r1.zwyw
emit
ret
