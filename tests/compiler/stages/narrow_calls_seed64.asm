vs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_structured t1, 32
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_texture2darray (float,float,float,float) t5
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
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
iadd r9.x, r9.x, v2.x
imad r0.xyzw, r9.xxxx, l(7, 0x80000000, -4, 10), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 14, 14, 14), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 9, 9, 16), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
not r8.xyzw, r2.zyyz
not r2.z, r8.xyzw
and r8.w, r2.z, l(252)
ld_raw_s r2.yw, r9.w, r8.w, t0.wwww
check_access_mapped r0.x, r9.w
ftoi r4.w, r7.xyzw
ilt r8.w, r3.y, l(1)
callc_nz r8.w, l0
mov_sat r8.xyzw, r5.xyzw
mov_sat r5.xyzw, r8.xyzw
ieq r0.xyzw, cb0[0].xyzw, -r3.xzxw
call l0
ge r8.xyzw, r5.xyzw, r6.xyzw
and r6.xyzw, r8.xyzw, r4.wxxx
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
mov r14.x, l(0)
and r14.y, cb0[3].y, l(1)
loop
  uge r14.z, r14.x, r14.y
  breakc_nz r14.z
  mov r1.xw, cb0[r14.x + 1].xyzw
  movc r2.xz, cb0[1].zzzz, r0.xyzw, r0.xyzw
  and r8.x, r3.x, l(7)
  switch r8.x
  case l(0)
  case l(1)
    mov r16.x, l(0)
    loop
      uge r16.z, r16.x, l(5)
      breakc_nz r16.z
      mov r2.y, cb0[r16.x + 1].xxxw
      nop
      mad r20.xyzw, r4.wzxz, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
      sample_d r7.yz, r20.xyxx, t3.xyzw, s0, r5.xxxx, r5.xxxx
      itof r7.yz, r6.xyzw
      ineg r8.xzw, cb0[1].yzzw
      iadd r2.xzw, l(18, 5, -1, -1), r8.xyzw
      and r8.x, r0.y, l(3)
      mov r1.xyz, cb0[r8.x + 3].wxxw
      movc r7.x, r3.zxxz, |cb1[4].xwyw|, -r4.yyyy
      mad_sat r7.x, cb1[2].yxyw, |r4.zwyw|, cb1[1].ywyx
      iadd r16.x, r16.x, l(1)
    endloop
    mad r4.x, r4.xxxx, r4.zzzz, r6.yxyx
    mov r8.xy, l(0, 88, 0, 0)
    xor r8.x, r8.x, l(2)
    ishl r8.y, r8.y, l(3)
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r6.yzw, l(7.25, -1.0, 2.0, 7.25), r8.zwzw, r5.xyzw
    dtoi r4.y, r19.xyxy
    ishr r8.xyz, r1.yxyw, l(27)
    and r2.xyz, r8.xyzw, l(0xFFFF)
    break
  case l(4)
    uge r8.w, cb0[7].y, l(2)
    retc_nz r8.w
    bfi r1.xz, r3.yywy, r2.wzzy, r0.wyyz, l(14, 17, 0xFFFF, 0xFFFF)
    mad r20.xyzw, r4.wzyx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
    sample_l_aoffimmi(-6,-2,0) r5.z, r20.xyxx, t4.xyzw, s0, l(0.0)
    ftou r7.xyzw, |r5.yzyz|
    break
  case l(5)
    round_pi r8.xyzw, -|r6.wwww|
    ftoi r7.xzw, r8.xyzw
    ishr r8.xyzw, cb0[7].zxzz, l(0, 2, 20, 28)
    itof r4.xz, r8.xyzw
    lt r5.x, r7.wwyw, r4.xyzw
    xor r6.x, cb1[6].xyzw, l(-1.0, -1.0, -1.0, -1.0)
    lt r6.xz, r7.wwyw, r4.xyzw
    imul null, r1.xz, r0.xwyw, l(8)
    mov r8.xy, l(7, 42, 0, 0)
    xor r8.x, r8.x, l(6)
    umin r8.x, r8.x, r8.y
    xor r8.x, r8.x, l(2)
    umin r8.x, r8.x, r8.y
    ult r8.z, r8.x, r8.y
    movc r3.xyzw, r8.zzzz, r2.xyzw, r2.xyzw
    or r0.xyw, r0.xyzw, r0.xyzw
    and r8.w, r1.w, l(31)
    ld_structured_s r1.y, r9.w, r8.w, l(4), t1.wyyy
    check_access_mapped r1.w, r9.w
    mov r8.xy, l(2, 73, 0, 0)
    ishl r8.y, r8.y, l(0)
    imul null, r8.y, r8.y, r8.x
    umin r8.x, r8.x, r8.y
    imul null, r8.y, r8.y, r8.x
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r6.x, cb1[5].xyzw, r8.zwzw, r5.zzxw
    xor r2.yzw, r3.xyzw, r3.xyzw
    break
  case l(6)
  case l(7)
    and r8.z, r2.w, l(3)
    mov r1.w, cb0[r8.z + 3].yxxy
    dtof r7.w, r19.xyxy
    mov r8.xy, l(2, 71, 0, 0)
    iadd r8.x, r8.x, l(0)
    ishl r8.y, r8.y, l(3)
    iadd r8.x, r8.x, l(3)
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r6.y, cb1[6].xyzw, r8.zwzw, r5.xyzw
    div r4.xz, r6.zxxx, l(7.25, 7.25, 7.25, 7.25)
    and r8.y, r1.z, l(1)
    mov r1.xyw, x0[r8.y + 2].xxxx
    resinfo_rcpFloat r5.xyzw, l(3), t9.xxyy
    sqrt r5.xyzw, r7.zyxx
    break
  default
    add r6.yzw, |r4.wwxx|, cb1[2].wyzz
    and r8.w, cb0[7].z, l(2)
    breakc_nz r8.w
    and r8.x, r3.z, l(3)
    mov x0[r8.x + 0].xyzw, r3.xyzw
    and r8.w, r3.z, l(3)
    iadd r3.zw, icb[r8.w + 0].wwww, r2.zyyx
    and r8.w, r1.w, l(3)
    mov r0.yw, cb0[r8.w + 3].zzyx
    and r8.y, r0.w, l(252)
    ld_raw r0.xy, r8.y, t0.xyzw
    break
  endswitch
  mov r8.xy, l(1, 4, 0, 0)
  umin r8.x, r8.x, r8.y
  xor r8.x, r8.x, l(5)
  and r8.x, r8.x, l(7)
  mov r2.xyz, cb0[r8.x + 0].yzyw
  firstbit_hi r3.xyzw, r3.xyzw
  iadd r14.x, r14.x, l(1)
endloop
ige r1.xz, l(5, 5, 5, 5), l(18, -2, 13, -1)
and r8.y, r3.x, l(31)
ld_structured_s r1.xz, r9.w, r8.y, l(4), t1.xwyy
check_access_mapped r2.x, r9.w
uge r3.xyw, r1.zyxz, r1.yzzz
mad r20.xyzw, r7.wxyx, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_l_aoffimmi(2,-5,0) r5.xz, r20.xyzx, t5.xyzw, s0, l(0.0)
ret
