vs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v3.x, instance_id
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
imad r0.xyzw, r9.xxxx, l(0xFFFF, 11, 1, 1000), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(16, 3, 2, 31), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(9, 9, 9, 9), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
imad r1.xy, v3.xxxx, l(3, 5, 0, 0), r1.xyxx
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mov r10.x, l(0)
and r10.y, cb0[1].y, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  dp4 r7.xy, -cb1[0].xyzw, r4.xyzw
  lt r8.yz, r6.wwyy, r6.xyzw
  and r5.yz, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
  f32tof16 r7.xyw, cb1[0].wwxz
  firstbit_lo r1.w, r1.xyzw
  umad r2.z, r0.xyzw, r0.zwxw, r1.yyww
  uge r8.w, cb0[7].z, l(2)
  if_nz r8.w
    movc r3.yzw, r1.xxxx, r3.xxzy, r3.zzzz
    and r8.w, r2.z, l(6)
    if_z r8.w
      and r8.x, r2.x, l(3)
      iadd r1.z, icb[r8.x + 0].wwww, r0.xwwx
      and r8.w, r0.x, l(3)
      mov r1.xy, cb0[r8.w + 0].xyzw
      ishr r8.xyzw, cb0[4].yxyx, l(0, 2, 20, 28)
      itof r4.xyzw, r8.zxxx
    endif
    min r8.xyzw, r7.yxyz, l(1.0)
    max r6.xyzw, r8.xyzw, l(-100.0)
  else
    uge r8.w, r1.x, l(7)
    if_nz r8.w
      mov r8.xy, l(4, 15, 0, 0)
      iadd r8.x, r8.x, l(6)
      xor r8.x, r8.x, l(4)
      ult r8.z, r8.x, r8.y
      movc r2.y, r8.zzzz, r3.xyzw, r1.zxxz
      uge r8.w, r2.w, l(1)
      if_z r8.w
        ge r8.xyzw, r4.wyzx, cb1[2].zwxx
        and r4.w, r8.xyzw, l(100.0, 100.0, 100.0, 100.0)
        utof r5.xw, r1.wxyx
        itof r6.zw, r2.xxww
        mad r20.xyzw, r4.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
        gather4_c_s r5.y, null, r20.xyxx, t4.xyzw, s1.x, r7.w
        mov r1.z, r2.wyzx
        mad r7.yw, |r5.xyzw|, r7.yyyy, r7.xyzw
        break
      endif
      mov r8.xy, l(2, 21, 0, 0)
      iadd r8.x, r8.x, l(3)
      utof r8.zw, r8.xxxy
      mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
      mad r6.xyzw, r4.xyzw, r8.zwzw, cb1[6].zzzz
      ishl r8.xz, r3.xyzw, l(24)
      ishr r1.xz, r8.xyzw, l(27)
      and r8.xyzw, r2.xyzw, l(15, 1, 0, 0)
      ld_aoffimmi(4,0,0) r6.xyzw, r8.xyzw, t2.xyzw
      mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
      sample_l r7.y, r20.xyzx, t5.xyzw, s0, l(0.5)
      and r8.w, r2.x, l(1)
      mov r1.xyw, x0[r8.w + 0].xyzw
      add r7.z, r5.wxwy, l(0.0, 0.0, 0.0, 0.0)
      min r8.xyw, r7.zwxy, l(1.0)
      max r5.xyw, r8.xyzw, l(-100.0)
    endif
    and r8.w, r3.w, l(31)
    ld_structured r0.zw, r8.w, l(0), t1.wzxx
    min r6.xyw, r7.xxxx, r5.zyyy
    itof r5.xy, r6.xyzw
  endif
  mov r8.xy, l(4, 23, 0, 0)
  xor r8.x, r8.x, l(6)
  umin r8.x, r8.x, r8.y
  imul null, r8.y, r8.y, r8.x
  imul null, r8.y, r8.y, r8.x
  iadd r1.y, cb0[7].xyzw, r8.xyxy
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
imin r0.yzw, r2.xyzw, r2.zyzz
imin r1.y, r2.zyzz, r2.xyzw
and r8.w, r2.x, l(252)
ld_raw r0.xw, r8.w, t0.yyzw
and r8.w, r2.y, l(252)
ld_raw r1.xyzw, r8.w, t0.xyzw
and r3.y, r2.wwzx, l(-1, -1, -1, -1)
and r8.x, r3.z, l(7)
switch r8.x
case l(0)
case l(1)
  and r8.x, r0.w, l(252)
  ld_raw r1.yzw, r8.x, t0.xyxw
  utod r19.zw, r0.x
  ishr r8.zw, r0.xyzw, l(16)
  and r0.zw, r8.xyzw, l(15)
  and r8.y, r3.x, l(31)
  ld_structured r2.w, r8.y, l(16), t1.xyzw
  sincos_sat r5.xyzw, null, cb1[5].xyzw
  break
case l(5)
  or r3.yz, r0.xywy, r3.xyzw
  div_sat r6.z, r4.ywwx, r7.xyzw
  uge r0.y, r0.zzzz, l(3, 11, 16, 1)
  and r8.z, r0.w, l(3)
  mov r2.z, cb0[r8.z + 4].xyzw
  uge r8.w, r3.w, l(3)
  retc_z r8.w
  umul r2.w, null, r2.zyyz, r1.zzzz
  and r8.w, r1.y, l(3)
  iadd r2.xzw, icb[r8.w + 0].xyzw, r2.zzzz
  f32tof16 r7.xyz, r5.xyzw
  mov r8.xyzw, -r6.xyzw
  mul r5.xyzw, r8.xyzw, cb1[0].xxxx
  break
default
  sincos r7.xy, r4.xyzw, cb1[5].wxyw
  mad r5.xz, -cb1[2].xyzw, r5.wwzy, -cb1[7].xyzw
  uaddc null, r2.yz, cb0[0].zywx, cb0[6].zzzx
  lt r8.xyzw, -r5.xyzw, -r5.xyzw
  and r5.zw, r8.xyzw, l(0.0, 1.0, 0.3, 3.0)
  and r3.yw, r2.xyzw, r1.zzzx
  ishl r3.x, r2.xyzw, r0.xyzw
  iadd r6.y, -r5.yyyy, r6.yyww
  break
endswitch
and r8.w, r2.z, l(31)
ld_structured r2.xyzw, r8.w, l(0), t1.zwwy
utof r7.xy, cb1[0].zxww
and r8.x, r3.x, l(1)
mov r2.xy, x0[r8.x + 0].xyzw
ret
