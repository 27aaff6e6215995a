vs_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_structured t1, 32
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2dms(4) (float,float,float,float) t9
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
imad r0.xyzw, r9.xxxx, l(3, 6, 1000, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(14, 6, 11, 12), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(31, 2, 31, 0xFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(31, -4, 17, -1), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.x, r2.z, l(7)
switch r8.x
case l(0)
case l(1)
  and r8.y, r2.x, l(252)
  ld_raw_s r0.yw, r9.w, r8.y, t0.xyzw
  check_access_mapped r1.z, r9.w
  sincos null, r7.xyw, r4.xyzw
  bfi r1.z, r2.xyzw, cb0[1].xyzw, r2.zzxx, l(12, 3, 6, 0x80000000)
  and r11.x, r0.w, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    and r8.w, r0.x, l(7)
    if_z r8.w
      ilt r0.yw, r1.wyzy, r1.xyzw
      movc r7.y, r0.xyzw, -r5.xywy, r4.xyzw
      and r8.w, r2.w, l(31)
      ld_structured r1.yw, r8.w, l(16), t1.wyxy
      ushr r8.z, r0.xyzw, l(8)
      and r0.z, r8.xyzw, l(15)
    endif
    and r8.w, cb0[7].w, l(7)
    if_z r8.w
      imul null, r3.xyw, r2.wyzz, r1.yyyy
    else
      imul null, r0.z, r2.wyzz, r1.yyyy
    endif
    and r8.y, r1.y, l(252)
    ld_raw r0.w, r8.y, t0.ywzx
    ieq r3.y, r2.xyzw, r1.zzyz
    ilt r8.w, r1.y, l(2)
    if_nz r8.w
      ieq r0.zw, r2.xyzw, r1.zzyz
    endif
  endloop
  and r8.z, r3.w, l(3)
  iadd r3.xyw, icb[r8.z + 0].xzwx, r2.zzzz
  and r8.y, r1.x, l(3)
  mov r1.xyzw, cb0[r8.y + 4].yyzx
  mul_sat r6.z, r4.xxxx, r4.xwxw
  break
case l(3)
  and r8.w, r1.x, l(252)
  ld_raw_s r0.yz, r9.w, r8.w, t0.wzzx
  check_access_mapped r2.z, r9.w
  imin r2.xyw, r3.xxxx, r3.xyzw
  and r8.x, r1.x, l(7)
  switch r8.x
  case l(1)
    dp3 r4.xyz, r4.xyzw, r6.xzzx
    not r8.xyzw, r1.wwzy
    not r1.xw, r8.xyzw
    and r8.w, r1.z, l(4)
    if_nz r8.w
      add r7.zw, r4.xyzw, r4.xyzw
    else
      max r7.zw, r4.xyww, r4.ywxw
    endif
    ult r8.xw, l(0xFFFF, 4, -3, -3), r2.xyzw
    and r0.xw, r8.xyzw, l(1, 1, 1, 1)
    mul r7.xyzw, r5.xyzw, l(1.0, 1.0, 1.0, 1.0)
    break
  case l(3)
    mul r5.xyzw, r4.yxzx, r5.wxwx
    uge r8.w, r1.w, l(5)
    breakc_nz r8.w
    ftod r18.zw, r4.y
    div r7.xz, l(1.0, 2.0, -4.0, 0.5), l(2.0)
    div r6.w, -r6.wwyy, l(-8.0)
    uge r8.w, cb0[7].z, l(4)
    if_nz r8.w
      uge r8.w, r0.z, l(3)
      breakc_z r8.w
      itof r6.y, r7.xyzw
      and r8.xyzw, r0.xyzw, l(15, 7, 1, 0)
      ld r6.xyw, r8.xyzw, t4.xyzw
      round_pi r8.xyzw, -r6.wzzx
      ftou r4.xyzw, r8.xyzw
      mad r6.xyzw, r7.zzww, l(100.0, 0.25, 7.25, 1.0), r7.zxyy
      and r8.w, r2.z, l(3)
      if_z r8.w
        swapc r1.x, r3.yw, r1.xyzw, cb0[7].xyzw, cb0[7].xzyz
        ishl r3.xz, r1.wzzw, r2.xxwz
        ishl r0.z, r1.wzzw, r2.xxwz
        and r8.w, r3.x, l(3)
        mov x0[r8.w + 0].xyzw, cb0[5].xyzw
        break
      endif
      and r8.xyzw, cb0[5].xzww, l(15, 7, 0, 0)
      and r9.y, r0.x, l(3)
      ldms r4.xyzw, r8.xyzw, t9.xyzw, r9.y
      ishl r8.xzw, l(0x80000000, 0x80000000, 0x80000000, 0x80000000), l(25)
      ishr r1.xzw, r8.xyzw, l(10)
      break
    endif
    add r7.xz, r5.xxxx, r4.zzzz
    imad r0.xw, l(-4, -1, 18, 5), r2.wyxx, r2.xxzy
    break
  default
    ftod r18.zw, r5.y
    and r8.z, r0.z, l(3)
    iadd r1.xyzw, icb[r8.z + 0].zzxw, r2.yywy
    and r8.xyzw, cb0[6].xyzw, l(15, 7, 1, 0)
    ld_aoffimmi(-7,-4,0) r6.xyzw, r8.xyzw, t4.xxxx
    and r8.z, r2.y, l(3)
    iadd r1.z, icb[r8.z + 0].xxxy, r3.yzwy
    ilt r8.w, r3.w, l(3)
    if_z r8.w
      and r8.x, r2.y, l(3)
      iadd r2.xyw, icb[r8.x + 0].xyzw, r2.zwyy
      itof r7.x, r2.xyzw
      iadd r0.z, r3.xyzw, r3.xzzx
      rcp r6.w, r5.xyzw
      break
    endif
    and r8.y, r1.z, l(31)
    ld_structured r1.xy, r8.y, l(0), t1.xyzw
    add r5.z, cb1[3].xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    mul r8.yz, |r6.xxxx|, l(0.25, 2.0, 0.5, 0.5)
    add r6.yz, r8.xyzw, r7.zyzw
    break
  endswitch
  ishr r8.xyzw, r3.xxzz, l(0, 2, 20, 28)
  itof r7.xyzw, r8.zwzy
  div r6.z, r5.xzwz, -r4.wywy
  and r8.x, r2.w, l(252)
  ld_raw_s r2.xyzw, r9.w, r8.x, t0.yzwx
  check_access_mapped r2.w, r9.w
  iadd r1.xyzw, r1.xyxx, r0.wwww
  ult r8.yw, r2.xyzw, r0.ywwz
  and r0.yw, r8.xyzw, l(1, 1, 1, 1)
  break
default
  bfrev r2.yzw, r1.xyzw
  mov r8.xy, r0.xyzw
  iadd r3.xy, r8.xyzw, cb0[6].zwxz
  and r8.y, r3.z, l(31)
  ld_structured r2.zw, r8.y, l(0), t1.xyzw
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
