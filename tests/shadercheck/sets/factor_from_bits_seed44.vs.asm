vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_input_sgv v3.x, instance_id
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
imad r0.xyzw, r9.xxxx, l(-1, 8, 12, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x80000000, 32, 18, 17), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
imad r1.xy, v3.xxxx, l(3, 5, 0, 0), r1.xyxx
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
add r5.z, cb1[3].xzwz, r4.xxyy
add r6.xyzw, l(3.0, 3.0, 3.0, 3.0), r5.ywxy
ishr r2.xyz, r1.xyzw, l(-2, 7, 0, -2)
and r8.w, r2.y, l(3)
mov r1.xzw, cb0[r8.w + 3].xyzw
and r8.z, r0.y, l(252)
ld_raw r0.z, r8.z, t0.xwzy
iadd r5.xyzw, r7.xyzw, -r6.wyzz
and r8.w, r3.z, l(252)
ld_raw_s r3.xyzw, r9.w, r8.w, t0.yyyy
check_access_mapped r1.y, r9.w
itof r6.xyzw, r3.xyzw
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
label l0
lt r4.z, cb1[2].xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
and r14.x, cb0[6].x, l(3)
loop
  breakc_z r14.x; iadd r14.x, r14.x, l(-1)
  mad r5.xyzw, |r6.wwww|, l(100.0, 100.0, 100.0, 100.0), cb1[6].xyzw
  mad r20.xyzw, r7.zzzz, l(0.1), l(0.015625)
  sample_l r7.xyw, r20.xyxx, t3.xyzw, s0, l(0.0)
  min r5.yzw, r6.xyzw, r7.xxzw
endloop
and r8.w, r2.w, l(7)
retc_z r8.w
mov r4.yw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
sincos null, r6.xy, |r4.xxww|
ret
