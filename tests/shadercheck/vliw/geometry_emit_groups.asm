gs_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texturecube (float,float,float,float) t7
dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw; dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 6
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, 7, 0, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, 17, 9, 0xFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, v[1][0].xyzw
mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw
udiv r3.y, null, r1.xyzw, l(1, 1, 1, 1)
round_ni r6.x, r6.wxwy
imin r1.yz, r2.zyxy, cb0[0].xyzw
mov r8.xy, l(1, 36, 0, 0)
umin r8.x, r8.x, r8.y
imul null, r8.y, r8.y, r8.x
iadd r8.x, r8.x, l(3)
iadd r2.xyz, r2.zxwx, r8.xyxy
min r8.yz, r7.xwxw, l(0.5)
max r6.yz, r8.xyzw, l(-100.0)
and r8.x, r1.x, l(3)
iadd r3.w, icb[r8.x + 0].xyzw, r2.wywy
and r8.x, r2.w, l(7)
switch r8.x
case l(1)
case l(2)
  imax r1.xyzw, cb0[7].xxxx, l(10, 14, 6, 6)
  and r8.z, r2.x, l(3)
  mov x0[r8.z + 0].xyzw, cb0[4].xyzw
  and r8.xyzw, r2.zwxw, l(15, 1, 0, 0)
  ld_aoffimmi(7,0,0) r6.xzw, r8.xyzw, t2.xyzw
  break
case l(6)
  resinfo_uint r2.xyzw, r2.z, t2.xwzx
  iadd r2.xz, r1.xzxy, l(0, 0, 0, 0)
  eq r4.xyw, |cb1[0].wxxx|, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
  ineg r8.xyz, r2.xyzw
  iadd r1.xyz, r2.xyzw, r8.xyzw
  ineg r8.yzw, r1.yzww
  iadd r3.yzw, r0.wwww, r8.xyzw
  imad r0.xyzw, cb0[2].xyzw, r3.xyyx, r1.xzxy
  and r8.z, r3.w, l(511)
  ld r3.xyzw, r8.zzzz, t11.xyzw
  break
endswitch
ishr r8.xyzw, r2.xwxw, l(0, 2, 20, 28)
itof r4.xyzw, r8.xzxy
ne r8.x, -r7.xwxz, -r6.xyzw
and r5.x, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
and r8.x, r0.w, l(7)
switch r8.x
case l(0)
case l(1)
  mov r6.y, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  add_sat r4.xyzw, |r5.xyzw|, r5.xyzw
  ftou r5.xzw, r6.xyzw
  ilt r8.w, cb0[7].z, l(1)
  if_nz r8.w
    and r2.yzw, r0.xyxx, r0.xyzw
  else
    and r3.x, r0.xyxx, r0.xyzw
  endif
  ishr r8.xyzw, r1.zzwy, l(0, 2, 20, 28)
  itof r5.x, r8.xyzw
  sincos r7.zw, null, l(100.0, 100.0, 100.0, 100.0)
  uge r8.w, cb0[7].y, l(4)
  if_z r8.w
    cut
    mad r20.xyzw, r6.zxyy, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
    sample_c_lz r5.w, r20.xyzx, t5.xxxx, s1, r6.z
    ishr r8.xyzw, r1.xxxx, l(0, 2, 20, 28)
    itof r6.x, r8.xxyy
    ieq r2.xyzw, r2.zzyw, r1.zxxx
    break
  endif
  imin r0.xyzw, l(-4, 17, 31, 1), -r0.yyzz
  break
case l(3)
  udiv r0.yw, null, r1.xyzw, cb0[7].xyzw
  resinfo_uint r3.x, r1.z, t4.xyzw
  utof r5.xyzw, r1.xyzw
  mul r5.xy, r6.xyzw, l(4.0)
  mov r2.yzw, icb[3].ywxy
  movc r0.xyzw, r2.xyzw, r2.yyyy, r2.yyyy
  utof r7.xyw, r3.xyzw
  and r8.x, r0.w, l(3)
  mov x0[r8.x + 0].y, r1.xxwz
  mov o4.xyzw, r0.xyzw
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  mov o2.xyzw, r6.xyzw
  mov o3.xyzw, r7.xyzw
  emit
  break
case l(4)
  mov r0.zw, icb[0].xyzw
  add r7.xz, r5.wwww, l(-0.0, -0.0, -0.0, -0.0)
  imin r3.x, r2.xyzw, r0.xyzw
  and r8.w, r1.w, l(2)
  if_z r8.w
    and r8.z, r2.w, l(3)
    mov r3.w, cb0[r8.z + 0].zyww
    and r8.w, r3.y, l(6)
    breakc_nz r8.w
    iadd r3.xy, l(-2, 0x7FFFFFFF, -4, 19), r1.yyxz
    mad r5.xzw, r7.zwww, r6.zwxy, r4.xyzw
    break
  endif
  mov o4.xyzw, r0.xyzw
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  mov o2.xyzw, r6.xyzw
  mov o3.xyzw, r7.xyzw
  emit
  ilt r2.xw, -r3.xxzz, r1.xzww
  imin r0.xw, r1.xyzw, cb0[5].xyzw
  sincos null, r7.xyzw, l(3.0, 3.0, 3.0, 3.0)
  mad r20.xyzw, r5.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
  sample_l r6.xyzw, r20.xyzx, t6.xyzw, s0, r6.w
  break
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
emit
ret
label l0
mad r20.xyzw, r6.xzyy, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
sample_l r7.w, r20.xyzx, t7.xyzw, s0, l(2.0)
or r0.xw, r3.zzyz, r2.yzwz
and r8.w, r3.x, l(3)
if_nz r8.w
  or r1.xyzw, r2.yzwz, r3.zzyz
endif
ineg r8.xyw, r0.xyzw
iadd r0.xyw, r0.xyzw, r8.xyzw
mad r6.yzw, |r6.wzxz|, |r4.wzyy|, r7.yyzy
ret
