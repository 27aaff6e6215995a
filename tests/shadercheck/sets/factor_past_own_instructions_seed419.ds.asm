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
imad r0.xyzw, r9.xxxx, l(0, 14, -1, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1, 0x7FFFFFFF, -4, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, 9, 2, -2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(5, 5, -2, 0), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
umax r3.xz, r0.yyww, cb0[2].xyzw
dp2 r6.w, l(0.5, -1.0, 0.5, 0.3), l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
ilt r8.w, r3.y, l(2)
if_nz r8.w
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
itof r4.y, l(-4.0, 3.0, -1.0, 7.25)
and r10.x, r1.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ilt r8.w, r3.x, l(7)
  if_z r8.w
    movc r7.x, r0.yzww, |r4.yyyy|, -r7.wzzz
    ushr r1.zw, cb0[6].wwww, r0.xwwy
    mov r7.xw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    dp4 r7.xyz, r4.xyzw, l(2.0, 0.5, 0.25, 0.5)
    mov r8.xy, l(0, 63, 0, 0)
    umin r8.x, r8.x, r8.y
    umin r8.x, r8.x, r8.y
    ishl r8.y, r8.y, l(3)
    xor r8.x, r8.x, l(0)
    iadd r2.xyz, r2.xxyx, r8.xyxy
    continue
  endif
  ne r8.xyzw, r7.wwzw, l(100.0, -1.0, -1.0, 2.0)
  and r6.xy, r8.xyzw, r7.xyzw
  sincos r5.xz, r6.yz, cb1[7].wyyw
  and r8.x, r0.z, l(252)
  ld_raw_s r2.xzw, r9.w, r8.x, t0.xyzw
  check_access_mapped r3.y, r9.w
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
