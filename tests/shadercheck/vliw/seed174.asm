vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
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
imad r0.xyzw, r9.xxxx, l(14, 11, 9, 13), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 15, 4, 13), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(7, -3, -4, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-3, 16, 19, 1000), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
uge r8.w, r0.y, l(3)
if_nz r8.w
  mov r7.xyzw, r4.xyzw
else
  add r7.xyzw, cb1[0].zyzx, cb1[1].xyzw
endif
lt r8.xyzw, r6.xyzw, r5.wxxz
and r4.z, r8.xyzw, cb1[1].yzxy
mov r8.xy, l(4, 91, 0, 0)
xor r8.x, r8.x, l(7)
and r8.x, r8.x, l(7)
mov r3.z, cb0[r8.x + 0].wzxz
uge r8.w, r2.y, l(3)
if_nz r8.w
  iadd r0.xyzw, r3.xyzw, r0.xyzw
else
  imax r0.xyzw, r3.xyzw, r2.xxxx
endif
mov r8.xyzw, -|r4.wwzx|
max r7.xyzw, r8.xyzw, cb1[2].xyzw
umin r3.xw, cb0[5].xwyx, r1.xyzw
ilt r8.w, cb0[7].y, l(4)
if_nz r8.w
  sincos_sat r7.xyzw, r4.w, -r5.xyzw
  iadd r0.x, -r0.xxxx, r2.xyzw
  ine r2.xyzw, -r0.xyzw, l(7, 7, 7, 7)
endif
mad r20.xyzw, r7.wyww, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
gather4_c r4.xz, r20.xyxx, t4.xyzw, s1.x, r5.w
sqrt r4.xyzw, |r6.zwyx|
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
