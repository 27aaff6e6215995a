ps_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2darray (float,float,float,float) t5
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps linear v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_sgv constant v4.x, primitive_id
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
imad r0.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, -2, 16, 16), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(9, 4, 0xFFFF, 0x12345678), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
iadd r3.y, r3.y, v4.x
iadd r0.zw, r2.xyzw, -r2.xyzw
ishl r1.xyz, r3.xyzw, r0.wyzy
ishl r2.yw, r3.xyzw, r0.wyzy
mov r7.xz, l(0x80000000, 0.0, 0x7F800000, 1.0)
add r7.xzw, r4.xyzw, -r4.yzxy
ge r8.xyzw, cb1[5].xyzw, r5.ywwz
and r6.xyz, r8.xyzw, r4.yxww
and r8.w, r3.w, l(6)
if_z r8.w
  add r4.xyw, r4.zzwz, r6.wyxy
else
  mov r4.xyw, |r6.zzyw|
endif
ftou r4.xzw, l(1.0, 0.3, 0x00000001, -1.0)
utof r5.xzw, r7.zzwy
uge r8.w, r1.y, l(7)
callc_nz r8.w, l0
umax r2.yz, r3.xyzw, l(9, 9, 9, 9)
and r8.w, r2.z, l(1)
mov r3.z, x0[r8.w + 0].yyww
mov r0.z, cb0[1].xyzw
sqrt_sat r7.xyw, |r5.xyzw|
mov r10.x, l(0)
and r10.y, cb0[0].y, l(3)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  eq r7.xyzw, r5.zxyx, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  mad r5.yz, |r7.yzyz|, -|r5.xyzw|, r7.zzyz
  mov r3.xw, cb0[4].xzyw
  and r8.w, r3.z, l(7)
  if_nz r8.w
    uge r8.w, r2.y, l(2)
    if_nz r8.w
      iadd r3.yw, r0.xyzw, r1.yyyy
    else
      xor r3.yw, l(16, 16, 16, 16), r3.wwwx
    endif
    and r8.z, r3.y, l(3)
    mov x0[r8.z + 0].xyw, l(17, 17, 17, 17)
    ishr r8.xyzw, cb0[2].xyzw, l(0, 2, 20, 28)
    itof r6.xyzw, r8.xyzw
    utof r4.xz, r2.xyzw
    uge r8.w, r0.x, l(7)
    if_nz r8.w
      and r8.w, cb0[7].y, l(1)
      discard_z r8.w
      mad r20.xyzw, r4.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
      sample_l r7.xy, r20.xyzx, t7.xyzw, s0, r5.x
      and r8.w, r2.z, l(3)
      iadd r3.x, icb[r8.w + 0].yyxw, l(5, 5, 5, 5)
      mov r2.xz, cb0[3].xyzw
      movc r6.xyw, r7.zxwy, r7.wxyy, r4.wxzy
      ilt r8.x, r2.xxyw, cb0[1].ywzw
      and r2.x, r8.xyzw, l(1, 1, 1, 1)
      sincos null, r7.xyw, r6.xxxx
      break
    endif
  else
    imul r2.xyw, r3.yzw, r0.xyzw, l(9, 9, 9, 9)
    and r8.xyzw, r1.yyxz, l(15, 7, 0, 0)
    ld r6.y, r8.xyzw, t4.xyzw
    round_pi r8.xyzw, r7.zzzz
    ftou r4.xw, r8.xyzw
    umin r1.zw, r3.xwxx, r0.yzzx
    umin r0.xy, r0.xyzw, r3.xyzw
  endif
  imax r3.zw, cb0[3].xzyx, l(13, 31, 10, 7)
  uge r8.w, r1.z, l(6)
  if_z r8.w
    ieq r0.xyw, r2.yzxx, r2.yzxx
  else
    ieq r1.xyzw, r2.yzxx, r2.yzxx
  endif
  iadd r10.x, r10.x, l(1)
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
label l0
ftoi r5.xyz, r6.xyzw
min r8.xyw, cb1[4].xyzw, l(1.0)
max r5.xyw, r8.xyzw, l(0.0)
and r8.z, r3.y, l(3)
iadd r3.x, icb[r8.z + 0].xyzw, r1.zzxx
ilt r3.yz, -r0.zzww, r1.xxxx
mad r20.xyzw, r7.wwzy, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
sample r6.y, r20.xyzx, t5.xyzw, s0
imul null, r8.y, cb0[2].xyzw, r2.yxzy
iadd r0.y, r8.xyzw, r3.xyzw
xor r2.xyzw, r0.yyxz, l(4, 11, -1, 31)
ret
