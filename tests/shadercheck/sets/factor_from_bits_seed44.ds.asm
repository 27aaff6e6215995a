ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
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
imad r0.xyzw, r9.xxxx, l(0x12345678, 7, 7, 3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(10, 2, 16, 7), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(16, 12, 1, 11), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(7, 1000, 6, 10), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
umin r0.xyz, r1.zzzz, r0.zwzx
udiv r1.x, r2.xz, cb0[1].xyzw, l(7)
and r8.w, r2.x, l(3)
if_z r8.w
  mov r8.xy, l(2, 31, 0, 0)
  umin r8.x, r8.x, r8.y
  ult r8.z, r8.x, r8.y
  movc r0.x, r8.zzzz, r2.zzyz, r0.xyzw
  nop
  ne r8.zw, r4.xyzw, l(0.25, 100.0, 0.0, -4.0)
  and r7.zw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
else
  f16tof32 r4.xw, r4.yywz
  and r8.z, r1.z, l(252)
  ld_raw_s r3.w, r9.w, r8.z, t0.xxyw
  check_access_mapped r1.z, r9.w
  and r8.x, r3.z, l(252)
  ld_raw r0.xyw, r8.x, t0.yxzw
  mov r8.xy, l(2, 11, 0, 0)
  xor r8.x, r8.x, l(5)
  xor r8.x, r8.x, l(2)
  xor r8.x, r8.x, l(6)
  and r8.x, r8.x, l(7)
  mov r2.xyz, cb0[r8.x + 0].wyzy
  max r6.yzw, r7.xwxw, l(0x80000000, 0.0, 0x7F800000, 1.0)
  sincos r4.y, null, r4.yyyy
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
