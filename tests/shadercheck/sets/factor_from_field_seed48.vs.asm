vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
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
imad r0.xyzw, r9.xxxx, l(11, -1, 31, -1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(6, 6, 6, 6), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mov r8.xy, l(4, 49, 0, 0)
ishl r8.y, r8.y, l(2)
iadd r8.x, r8.x, l(2)
iadd r8.x, r8.x, l(3)
imul null, r8.y, r8.y, r8.x
ult r8.z, r8.x, r8.y
movc r2.yzw, r8.zzzz, l(17, 0x12345678, 10, 4), l(0x12345678, 11, 1, 19)
iadd r3.xw, r3.yyyy, -r3.yyyy
iadd r1.yz, r2.zzzz, r2.xyzw
mov r10.x, l(0)
and r10.y, cb0[2].w, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  iadd r0.w, r3.yxzx, icb[r10.x + 0].xyzw
  and r8.y, r1.y, l(3)
  mov r0.xyzw, cb0[r8.y + 0].xyzw
  and r8.w, r2.z, l(3)
  mov x0[r8.w + 0].xzw, r2.xyzw
  mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
  sample_d r4.yw, r20.xyzx, t6.xyzw, s0, r5.xyzx, r5.xyzx
  mul r8.xzw, r6.xyzw, r7.wxxx
  add r4.xzw, r8.xyzw, |r6.wyzx|
  f16tof32 r4.w, r1.xyzw
  and r8.w, r2.z, l(7)
  if_nz r8.w
    mov r3.yz, l(-4, 0x80000000, 32, 1000)
  else
    iadd r3.yz, r1.wyyx, r0.ywzx
  endif
  iadd r10.x, r10.x, l(1)
endloop
ilt r8.w, r2.w, l(3)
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
usubb r3.w, r0.xzw, r3.yyxz, r3.zwxz
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
