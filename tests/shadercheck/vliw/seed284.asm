vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture2darray (float,float,float,float) t5
dcl_input v0.xyzw; dcl_input v1.xyzw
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
imad r0.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, 7, 3, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(4, 19, 10, 0x12345678), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
movc r4.y, r2.xyyy, r5.yyww, |r7.xyzw|
dp4 r6.y, r7.zzwz, r4.xyzw
min r5.y, r4.zyxy, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
add r6.xzw, r5.xyzw, l(0.0, 0.0, 0.0, 0.0)
movc r4.zw, r3.xxxx, r4.xyzw, r7.yyyy
and r3.xz, r2.wzxy, r1.xyzw
and r0.x, r2.wzxy, r1.xyzw
ishl r8.xyzw, r1.yyyy, l(21)
ishr r1.xyzw, r8.xyzw, l(4)
uge r0.x, r2.xyzw, r0.xyzw
bfi r2.xy, r1.yyyx, l(4, 10, 17, 5), r0.xxzy, l(0x12345678, 0x12345678, 0x12345678, 0x12345678)
ishr r8.xyzw, r2.yzxz, l(0, 2, 20, 28)
itof r4.xzw, r8.yyyy
ilt r8.w, r1.z, l(6)
if_z r8.w
  mov r2.w, r0.wzxw
else
  iadd r2.w, r1.xyzw, r2.zyyy
endif
mov r8.xy, l(5, 82, 0, 0)
imul null, r8.y, r8.y, r8.x
and r8.x, r8.x, l(7)
mov r1.xyw, cb0[r8.x + 0].xyzw
imul null, r3.y, r1.xyzw, l(1, 1, 1, 1)
firstbit_lo r1.yzw, r3.xyzw
ishl r1.yw, r3.xyzw, r0.xwyy
xor r1.zw, cb0[6].xyzw, r2.zwxy
ishl r2.xy, r3.xyzw, r0.xwyy
ult r1.yz, cb0[6].ywxy, cb0[1].xywx
nop
mad r20.xyzw, r5.zxyw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
sample_d_aoffimmi(-6,0,0) r6.xyzw, r20.xyxx, t3.xyzw, s0, r6.xxxx, r6.xxxx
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
ilt r8.w, r3.y, l(4)
if_z r8.w
  mov r8.xy, l(4, 56, 0, 0)
  iadd r8.x, r8.x, l(6)
  umin r8.x, r8.x, r8.y
  xor r8.x, r8.x, l(4)
  ishl r8.y, r8.y, l(2)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r5.xy, r7.yyzx, r8.zwzw, r6.xyxz
  ieq r0.yw, r3.xyzw, r2.xwwy
  ieq r1.y, r3.xyzw, r2.xwwy
  itof r4.x, cb1[5].zxzw
  imin r1.w, cb0[2].xyzw, r0.xyzw
  and r8.x, r3.z, l(252)
  ld_raw r1.yz, r8.x, t0.wwww
  ushr r3.y, r1.xyzw, r2.ywxw
  uge r8.w, r3.y, l(4)
  if_z r8.w
    ushr r0.xzw, r1.xyzw, r2.ywxw
  endif
  and r8.z, r1.x, l(252)
  ld_raw r3.xy, r8.z, t0.zzzz
  mov r3.xyzw, r1.zwzz
  mov r8.xyzw, |r4.yyzz|
  mul r5.xyzw, r8.xyzw, r6.xyyx
else
  f32tof16 r7.z, l(7.25, 7.25, 2.0, 0.3)
  ine r2.zw, r3.zxzy, l(-3, 9, 1, 10)
  bfi r2.yw, l(0x80000000, 0x80000000, 0x80000000, 0x80000000), r0.xyzw, r1.xyzw, r2.zzxz
  and r8.w, r1.x, l(1)
  mov r3.xzw, x0[r8.w + 1].yyzx
  firstbit_shi r2.xyzw, r3.zwwz
  ge r8.xyzw, r6.yzxx, r5.zzxw
  and r6.yzw, r8.xyzw, r6.xyzw
endif
ult r8.w, r1.wzzx, cb0[0].zywy
and r2.w, r8.xyzw, l(1, 1, 1, 1)
iadd r3.xyz, r2.zzzz, l(0, 0, 0, 0)
ubfe r4.yz, l(100.0, 100.0, 100.0, 100.0), l(2.0, 0.3, 7.25, 3.0), r4.zzzz
and r8.w, r1.w, l(3)
mov r3.zw, cb0[r8.w + 1].xyzw
iadd r0.z, r1.yyyy, r2.xyzw
mad r20.xyzw, r7.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
sample_l r7.zw, r20.xyzx, t5.xyzw, s0, l(0.5)
mad r4.xzw, r7.xyzw, -r5.wwzy, r5.xyzw
ret
