ds_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_structured t1, 32
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture1darray (float,float,float,float) t3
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
imad r0.xyzw, r9.xxxx, l(11, 1, 1000, 5), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(17, 4, 10, 10), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[3].xyzw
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
dp3 r7.xyzw, r6.xyzw, r5.ywwx
dp3 r4.xyzw, r6.xyzw, r5.ywwx
and r8.xyzw, r2.xyzw, l(15, 7, 3, 1)
ld_aoffimmi(3,6,3) r6.z, r8.xyzw, t6.xyzw
imin r1.xz, cb0[2].xwxz, r0.wwww
bfi r1.xw, r3.xyzw, r2.yyyy, cb0[3].yzyx, r3.xyzw
max r7.zw, r7.xyzw, |r5.xxwx|
and r8.y, r1.x, l(31)
ld_structured_s r1.y, r9.w, r8.y, l(4), t1.zyww
check_access_mapped r2.z, r9.w
mov r7.zw, r6.zywx
mul_sat r5.yzw, l(100.0, 100.0, 100.0, 100.0), r4.wxzz
and r8.x, r2.y, l(7)
switch r8.x
case l(1)
  or r0.y, cb0[3].wwyy, l(6, 6, 6, 6)
  and r8.x, r3.z, l(7)
  switch r8.x
  case l(0)
    ge r8.xyzw, r4.xyzw, r6.xyzw
    and r7.xyw, r8.xyzw, cb1[5].xyzw
    add_sat r5.xyzw, r7.xzyy, r6.xyzw
    ne r8.xyzw, r6.xyzw, l(0.25, 0.0, 7.25, 0x80000000)
    and r4.xyzw, r8.xyzw, r4.wwww
    break
  case l(1)
  case l(2)
    ilt r8.w, cb0[7].x, l(7)
    if_z r8.w
      mad r20.xyzw, r4.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
      sample_l r4.y, r20.xxxx, t2.xyzw, s0, l(0.0)
      add r7.w, -r7.xyzw, r7.xyzw
      utof r6.xyw, r0.xyzw
      uge r8.w, r1.x, l(4)
      if_nz r8.w
        dp4 r4.yw, l(7.25, 7.25, 7.25, 7.25), r4.xzyy
        movc r5.xyzw, r0.zwxz, l(1.0, 0.5, -1.0, 0.3), r4.xxxx
        mov r8.xy, l(2, 81, 0, 0)
        imul null, r8.y, r8.y, r8.x
        iadd r8.x, r8.x, l(4)
        and r8.x, r8.x, l(7)
        mov r2.xyz, cb0[r8.x + 0].xyzw
        and r8.z, r2.w, l(3)
        mov r3.w, cb0[r8.z + 1].zwyx
        movc r6.xy, r3.xzxw, -r6.zzzz, r5.xyzw
        dlt r6.x, r18.zwzw, r18.zwzw
      else
        round_z r8.zw, r6.yxzx
        ftoi r5.zw, r8.xyzw
        umax r1.z, l(13, 5, -3, 9), r2.xyzw
        utof r7.xw, r4.xyzw
      endif
      imax r0.xyzw, -r1.xyzw, r2.zwzy
      dtou r6.z, r18.zwxy
    else
      ige r7.xyz, r5.wwxx, cb1[1].wzyz
      and r8.w, r2.x, l(31)
      ld_structured_s r0.zw, r9.w, r8.w, l(4), t1.xxyx
      check_access_mapped r3.y, r9.w
      swapc r2.xw, r0.xw, r3.zyzx, cb0[7].xyzw, r1.wwww
      mul r8.xzw, r4.xyzw, cb1[2].zzzz
      add r6.xzw, r8.xyzw, r4.xyzw
      min r8.xyzw, r5.xyzw, l(1.0)
      max r7.xyzw, r8.xyzw, l(0.0)
      mul r4.xy, -r4.xxyw, l(-8.0)
      ine r1.xyzw, cb0[5].xyzw, r0.yxwy
      imax r3.w, r2.xyzw, r1.xyzw
    endif
    imax r8.yzw, r0.zwww, l(0)
    umin r0.yzw, r8.xyzw, l(98)
    mov r5.w, l(0x80000000, 0.0, 0x7F800000, 1.0)
    movc r7.xzw, l(3, -1, 4, 18), r5.wzwy, r7.wyzw
    and r8.x, r2.z, l(3)
    mov r2.yz, cb0[r8.x + 0].xyzw
    umul null, r0.yzw, cb0[5].wwyz, r1.wxww
    ine r3.xz, -r2.xyzw, r1.wwww
    and r8.y, r1.x, l(252)
    ld_raw r3.yw, r8.y, t0.xyzw
    ishl r8.z, r3.xyzw, l(6)
    ishr r2.z, r8.xyzw, l(26)
    break
  case l(6)
  case l(7)
    iadd r5.zw, l(0.0, -1.0, 0x80000000, 3.0), r7.zxyw
    itof r4.zw, r1.xyzw
    mov r8.xy, l(1, 11, 0, 0)
    imul null, r8.y, r8.y, r8.x
    ishl r8.y, r8.y, l(2)
    iadd r8.x, r8.x, l(3)
    xor r8.x, r8.x, l(4)
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r4.z, r7.zzyy, r8.zwzw, -r5.xyzw
    movc r0.z, r3.xywy, r1.xyzw, r1.wxzw
    mov r8.xy, l(4, 18, 0, 0)
    iadd r8.x, r8.x, l(0)
    utof r8.zw, r8.xxxy
    mul r8.zw, r8.zzzw, l(0, 0, 0.5, 0.25)
    mad r5.xw, l(0.3, 1.0, 0.25, 0.5), r8.zwzw, r5.xyzw
    iadd r2.w, -r0.xyzw, l(5, 5, 5, 5)
    ieq r2.yz, r3.zzyx, r2.yxzy
    or r4.xy, r4.yyzz, r6.xyzw
    break
  default
    sincos null, r7.zw, -r7.xzzw
    and r8.xyzw, r3.xyzw, l(15, 7, 0, 1)
    ld_aoffimmi(2,4,0) r3.xyw, r8.xyzw, t12.wwww
    utof r4.z, l(0.25, 0.25, 0.25, 0.25)
    ge r8.xyzw, l(3.0, 0.25, 0.25, 3.0), l(0.0, 0.0, 0.0, 0.0)
    and r7.xyz, r8.xyzw, r6.xyzw
    break
  endswitch
  dmovc r18.xy, cb0[1].xyxy, r18.zwzw, r19.zwxy
  break
case l(2)
  movc r7.xz, r1.yzzz, l(0.5, 0.5, 2.0, 0.0), r6.zzzz
  uge r8.w, r1.z, l(2)
  if_nz r8.w
    add r7.xz, r7.wzyw, r4.xyzw
    and r8.w, r2.w, l(31)
    ld_structured r2.xyzw, r8.w, l(0), t1.xyzw
    ubfe r0.zw, r2.wwyy, r1.xyzw, r3.xwzw
    and r8.y, r2.w, l(31)
    ld_structured r1.xyzw, r8.y, l(16), t1.xyzw
    dmin r18.zw, r18.zwzw, -r19.xyxy
    break
  endif
  add r7.xy, r7.ywzz, r6.zxxw
  sqrt r7.xyzw, r5.xyzw
  mov r8.xyzw, -r6.xyzw
  max r6.xyzw, r8.xyzw, |r4.xyzw|
  resinfo_rcpFloat r4.y, l(2), t4.zyyz
  iadd r1.yzw, r2.ywzx, -cb0[4].zzzz
  add r5.xyzw, cb1[5].xyzw, -r6.yzxx
  break
case l(3)
case l(4)
  and r8.x, r3.y, l(31)
  ld_structured r0.xyw, r8.x, l(4), t1.xyzw
  movc r4.xyzw, r0.zxxw, l(2.0, 7.25, 0.3, 0.25), r5.xxyx
  uge r8.w, r0.y, l(3)
  breakc_nz r8.w
  nop
  and r8.y, r1.w, l(3)
  mov r3.zw, cb0[r8.y + 3].yzxx
  and r8.w, r3.z, l(3)
  mov x0[r8.w + 0].xyzw, r1.xwwz
  break
default
  ilt r8.w, r1.x, l(2)
  breakc_nz r8.w
  uge r8.w, r0.x, l(5)
  if_z r8.w
    mad r20.xyzw, r6.wzzx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
    sample_d_cl_s r5.xyzw, null, r20.xyxx, t3.xyzw, s0, r5.xxxx, r5.xxxx, l(1.0)
    mov r1.x, r3.ywxz
    uge r8.w, r2.y, l(1)
    breakc_z r8.w
    break
  endif
  ftou r4.xyz, r7.zxxx
  and r8.z, r0.y, l(3)
  iadd r0.xyw, icb[r8.z + 0].zwzw, r3.wwxz
  umin r0.x, r1.xwyz, r3.xyzw
  lt r8.xyzw, -r6.yzxx, cb1[4].xyzw
  and r5.w, r8.xyzw, cb1[4].zwyz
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
ret
label l0
umad r2.xyw, r3.wxwz, l(14, 14, 14, 14), cb0[7].zzxw
min r6.xyzw, r6.zxxy, l(0.5, 0.25, -4.0, 0.0)
mov r0.x, l(3, 3, 3, 3)
ret
