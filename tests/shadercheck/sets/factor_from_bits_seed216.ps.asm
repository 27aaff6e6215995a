ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v4.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps linear v2.xy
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
imad r0.xyzw, r9.xxxx, l(-3, 2, 1000, 16), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, 15, 7, 10), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 11, 1000, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0x12345678, 5, 10, 8), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, v4.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v0.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r4.xyzw, v0.zwzw, l(0.5, 2.0, -1.0, 0.125), r4.xyzw
mov r8.xy, l(4, 62, 0, 0)
ishl r8.y, r8.y, l(3)
iadd r8.x, r8.x, l(1)
and r8.x, r8.x, l(7)
mov r3.xyzw, cb0[r8.x + 0].zzwy
and r1.w, r1.xwyy, r3.wyyx
iadd r2.xyz, l(0x80000000, 0x80000000, 0x80000000, 0x80000000), -r2.zyzz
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
