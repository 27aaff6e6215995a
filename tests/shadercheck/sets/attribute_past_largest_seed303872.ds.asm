ds_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_structured t1, 32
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
imad r0.xyzw, r9.xxxx, l(31, 31, 31, 31), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(11, 17, 8, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 0xFFFF, 8, 8), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(14, 0x7FFFFFFF, 12, -3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
iadd r0.xyzw, r0.xyzw, vicp[2][4].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc4.xyzw
iadd r3.x, r3.x, vPrim
and r8.x, r1.y, l(3)
samplepos r7.xyzw, t9.xyxx, r8.x
and r8.w, r0.x, l(31)
ld_structured r3.z, r8.w, l(4), t1.yzyz
and r8.y, r2.x, l(31)
ld_structured r1.x, r8.y, l(0), t1.wzxz
mov r8.xy, l(8, 94, 0, 0)
xor r8.x, r8.x, l(5)
xor r8.x, r8.x, l(7)
utof r8.zw, r8.xxxy
mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
mad r6.xyzw, r5.xyzw, r8.zwzw, r4.xyzw
bfi r7.z, r6.yxwy, r7.yxwx, r4.wzyx, r4.xyzw
sincos null, r6.xyw, r6.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  f16tof32 r4.z, r4.xyzw
  and r8.w, r0.y, l(252)
  ld_raw r0.y, r8.w, t0.xyzw
  mov r0.w, r2.xyzw
  max r4.xyz, r7.xzzx, r6.wwzw
  and r8.w, r1.y, l(7)
  if_z r8.w
    max r5.xyw, r7.xzzx, r6.wwzw
  endif
  min r6.xyzw, r4.xxzy, r5.yzyz
  uge r8.w, r2.y, l(2)
  if_nz r8.w
    min r7.xzw, r5.yzyz, r4.xxzy
  endif
  eq r8.xyzw, -|r7.xyzw|, |r6.wzzw|
  and r7.z, r8.xyzw, r6.xyzw
  ilt r3.xyzw, r2.xwzz, cb0[0].xyzw
  dp3 r4.x, r7.xyzw, -|r5.yxxx|
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  mov r7.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  movc r7.yzw, l(10, 1, 10, 10), r5.xxxx, r4.zxzz
  and r8.y, r2.z, l(31)
  ld_structured r1.w, r8.y, l(16), t1.xyzw
  ftod r18.xy, r5.y
  and r8.x, r3.w, l(1)
  mov r2.y, x0[r8.x + 0].xyzw
  and r8.w, r3.y, l(31)
  ld_structured r1.yz, r8.w, l(4), t1.xzxx
  and r8.y, r2.y, l(31)
  ld_structured r2.xyz, r8.y, l(4), t1.xyzw
  uge r8.w, r2.y, l(1)
  if_z r8.w
    div r6.zw, -r4.xzxy, l(3.0)
    itof r7.yzw, cb1[6].xyzw
    ibfe r3.xyzw, r2.yzyy, r2.xyzw, r3.yzwx
    umad r7.yzw, r4.xyzw, l(0.3, 0.5, 0.3, 1.0), l(0.3, 1.0, 1.0, 3.0)
    break
  endif
endloop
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
