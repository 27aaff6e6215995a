vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 18; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(10, 14, 0x80000000, 14), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(19, 0x80000000, 3, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x80000000, 9, 15, 0x80000000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 19, -2, 14), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r10.x, r3.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.x, r2.w, l(252)
  ld_raw r3.y, r8.x, t0.wzxx
endloop
and r8.x, r2.x, l(3)
mov x0[r8.x + 0].xz, r3.ywwz
firstbit_lo r1.xz, r1.yxwy
movc r5.zw, cb0[1].zxzz, -|r4.wxzz|, r6.xzxy
and r8.x, r2.z, l(7)
switch r8.x
case l(1)
  ishr r8.xyzw, l(17, -3, 9, 14), l(0, 2, 20, 28)
  itof r4.z, r8.wzwx
  xor r2.w, r0.xyww, r3.yxxz
  imax r1.xyzw, r1.zwww, r3.zwyx
  break
case l(5)
  and r8.x, r2.y, l(3)
  mov r0.x, cb0[r8.x + 2].wzzy
  break
endswitch
ilt r8.w, r1.w, l(6)
if_z r8.w
  and r2.yw, cb0[3].zzzw, l(-4, 0xFFFF, 0x80000000, -2)
  mul r4.yw, cb1[0].wzxw, r5.wwwx
  mad r7.xyzw, l(1.0, 0.5, 0.0, 7.25), r7.yyxy, r6.wxww
else
  usubb null, r1.z, cb0[3].wwww, r2.yyzy
endif
and r10.x, r0.z, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  ishr r1.xyz, l(-2, 0x80000000, 0xFFFF, 0), r1.zzyz
  dp3 r6.yw, l(2.0, 100.0, 2.0, 0.5), -r4.xzxz
endloop
and r10.x, r3.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  div r5.w, l(0.3, 1.0, 0.0, -1.0), -r6.xwww
endloop
and r8.x, r1.w, l(31)
ld_structured r1.x, r8.x, l(16), t1.xyyz
umax r2.z, r2.zyyz, r1.zxwy
and r8.x, r3.y, l(3)
mov x0[r8.x + 0].xz, r0.wyzw
uge r8.w, r3.x, l(5)
if_nz r8.w
  bfi r2.xyzw, cb0[3].ywyy, cb0[3].xxxz, l(15, 4, 15, 19), r1.xzyz
endif
bfrev r2.xyzw, r3.ywyz
umax r2.xyz, r2.wwzx, r2.wzzw
movc r7.yzw, l(9, -1, 14, -2), cb1[7].zzzz, r6.wzyw
ilt r8.w, r3.w, l(3)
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
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
