ps_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_input_ps constant v0.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear sample v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(15, 15, 15, 15), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1, 19, 14, -1), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1, 6, 15, 7), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r20.xyzw, r7.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
sample_l r4.xyzw, r20.xyzx, t6.xyzw, s0, r6.w
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  not r3.xw, r2.wzwz
  ult r8.yz, r0.xyzw, r1.wwwy
  movc r2.yz, r8.xyzw, r0.xyzw, r1.zzxx
  mad r20.xyzw, r7.yyyy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_l r4.xyzw, r20.xyzx, t7.xyzw, s0, r5.x
  movc r7.yzw, l(-3, -3, -3, -3), r7.zwzx, l(-1.0, 7.25, 0.25, 7.25)
  and r8.z, r1.y, l(1)
  mov r1.yw, x0[r8.z + 1].zxyw
  mov r7.yzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  sincos r6.z, null, -r7.zyxw
  and r8.z, r2.w, l(3)
  iadd r0.z, icb[r8.z + 0].zwyy, r0.xyzw
  uge r8.w, r1.z, l(6)
  if_z r8.w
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
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  and r8.y, r3.w, l(3)
  mov r0.z, cb0[r8.y + 1].xyzw
  sqrt r6.y, |r6.xyzw|
  sincos r5.xzw, null, r7.xyzw
  or r3.xyzw, r1.xzzz, r3.xwzz
  mov r8.xy, l(3, 44, 0, 0)
  iadd r8.x, r8.x, l(1)
  utof r8.zw, r8.xxxy
  mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
  mad r5.xz, r6.xyzw, r8.zwzw, r7.xyzw
  dp4 r7.xw, cb1[7].yxzz, r6.zzzz
  and r8.y, r3.z, l(1)
  mov r1.xyzw, x0[r8.y + 2].ywyx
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
