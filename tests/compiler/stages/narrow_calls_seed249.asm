ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_structured t1, 32
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(17, 10, 0x7FFFFFFF, 14), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 0, 0, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, 14, 10, 18), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(31, 0x12345678, -1, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
call l0
mov r8.xy, l(0, 50, 0, 0)
ishl r8.y, r8.y, l(0)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r6.z, r4.xyzw, r8.zwzw, l(3.0, 3.0, 3.0, 3.0)
and r8.y, r3.y, l(252)
ld_raw r0.xz, r8.y, t0.wxyx
and r8.z, r1.x, l(31)
ld_structured r1.xyz, r8.z, l(4), t1.xyzw
f16tof32 r4.xzw, r4.xxzy
rcp r5.x, r5.zyyw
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
ilt r8.xz, r3.xyzw, r1.xyzw
movc r3.xz, r8.xyzw, r1.wzyx, r3.wxzy
round_z r8.xyzw, -|cb1[5].xyzw|
ftou r6.yw, r8.xyzw
ilt r8.w, cb0[7].z, l(7)
if_z r8.w
  ibfe r1.xyzw, r3.xyzw, r2.xyww, l(0x80000000, 15, 7, 0)
  mov r15.x, l(0)
  loop
    uge r15.z, r15.x, l(6)
    breakc_nz r15.z
    mov r0.zw, cb0[r15.x + 1].wyxz
    nop
    add r7.xyw, r7.zyxy, l(0.0, 0.0, 0.0, 0.0)
    and r8.w, r3.y, l(31)
    ld_structured r1.zw, r8.w, l(0), t1.xwzz
    iadd r15.x, r15.x, l(1)
  endloop
  mov r8.xy, l(4, 61, 0, 0)
  xor r8.x, r8.x, l(5)
  ult r8.z, r8.x, r8.y
  movc r3.xw, r8.zzzz, r2.xyzw, r0.ywzz
  and r8.w, r1.y, l(1)
  mov r2.xyzw, x0[r8.w + 2].yyyx
  ilt r8.w, r0.z, l(7)
  retc_z r8.w
  and r8.w, cb0[7].w, l(4)
  retc_z r8.w
  dp3 r4.y, r6.yxyw, r7.xyzw
  uge r8.w, r2.y, l(5)
  if_nz r8.w
    dp3 r5.xz, r6.yxyw, r7.xyzw
  endif
  and r8.y, r3.x, l(3)
  mov r2.y, cb0[r8.y + 1].xxyy
  ushr r2.xz, r3.xyzw, l(15, 15, 0x12345678, 7)
else
  mov r8.xy, l(1, 31, 0, 0)
  iadd r8.x, r8.x, l(3)
  iadd r8.x, r8.x, l(5)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  iadd r3.yw, r2.xyzw, r8.xyxy
  and r8.w, r0.x, l(31)
  ld_structured r0.xy, r8.w, l(16), t1.xyzw
  and r8.x, r0.y, l(3)
  mov r1.w, cb0[r8.x + 0].wzxy
  f16tof32 r4.x, cb0[0].wxzy
  round_z_sat r7.xyzw, r6.zwxx
endif
mov r2.xyzw, cb0[1].xxzz
round_z r5.w, r6.wyzz
bfi r6.zw, r5.zxzw, r6.zyxy, cb1[2].wzzy, r5.ywwy
ret
