cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_uav_raw u1
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture2darray (float,float,float,float) t5
dcl_tgsm_raw g1, 1024
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2d (float,float,float,float) t4
dcl_uav_structured_opc u2, 4
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 1; dcl_thread_group 1, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(1), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0xFFFF, 0x12345678, 15, 6), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 17, 7, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(8, 18, 31, 14), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
f16tof32 r6.yzw, r0.xwyx
movc r1.x, r3.zzyx, r1.xyzw, r3.xyzw
movc r6.xyw, cb0[4].xyzw, cb1[1].yyyy, r5.xxxx
and r8.w, r1.w, l(3)
if_nz r8.w
  bfi r3.xyzw, l(31, 0xFFFF, -1, 11), r2.xxxx, r0.xxzy, r1.xyyy
  ilt r8.w, r1.y, l(6)
  retc_z r8.w
  ishl r3.w, r2.xyzw, cb0[3].xyzw
  mad r6.xw, l(2.0, 0.25, 0.5, 100.0), r6.xyzw, r4.yzzw
  mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
  sample_l r7.z, r20.xyzw, t8.xyzw, s0, l(0.0)
  and r11.x, cb0[6].x, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    mov r12.x, l(0)
    and r12.y, cb0[4].w, l(5)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      mov r2.yw, cb0[r12.x + 1].xyzw
      imad r8.z, r9.x, l(16), l(256)
      ld_raw r3.xyzw, r8.z, u1.wwzx
      ilt r8.w, r3.y, l(1)
      if_nz r8.w
        add r7.xw, r5.xzwx, r7.yxwz
      else
        mov r7.xw, l(0.5, 0.5, 0.5, 0.5)
      endif
      itof r4.x, r0.wwwx
      and r8.x, r1.w, l(7)
      switch r8.x
      case l(0)
        or r1.z, r0.xyzw, r0.xyzw
        sync_ugroup
        f16tof32 r7.x, r2.xyzw
        and r8.y, r0.x, l(1)
        mov r3.w, x0[r8.y + 0].xyzw
        ubfe r2.x, r0.xxxx, cb0[1].zxxz, cb0[6].xxxx
        atomic_imax u1, l(12), r1.y
        break
      case l(3)
        and r8.w, r3.y, l(1)
        breakc_nz r8.w
        and r8.w, r3.w, l(31)
        ld_structured_s r0.xyw, r9.w, r8.w, l(4), t1.wxxz
        check_access_mapped r0.w, r9.w
        and r7.xzw, r7.wyyy, r4.xyzw
        ld_structured r1.xzw, r9.x, l(128), u0.xwxw
        iadd r0.xyw, r3.xyzw, r0.yxyx
        break
      case l(4)
        ishl r8.xyzw, r1.wwzw, l(9)
        ushr r1.xyzw, r8.xyzw, l(17)
        mov r0.xyzw, r1.yzwx
        not r3.w, l(4, 4, 16, 5)
        and r8.w, r3.x, l(2)
        breakc_nz r8.w
        imad r8.z, r9.x, l(16), l(256)
        store_raw u1.xyzw, r8.z, cb0[3].xzxz
        and r8.w, r3.y, l(252)
        ld_raw r0.xy, r8.w, t0.xyzw
        umax r0.xzw, r3.wxww, r2.xyzw
        umax r1.xyw, r2.xyzw, r3.wxww
        usubb null, r1.zw, cb0[5].xyzw, l(0, 0x12345678, 0, 19)
        and r8.w, r2.w, l(3)
        mov x0[r8.w + 0].yw, r1.xyzw
        break
      case l(6)
        uge r8.w, r2.y, l(1)
        callc_nz r8.w, l0
        mul r4.xyzw, r7.yyyy, |r6.xyzw|
        f16tof32 r6.xyw, cb1[0].wyzy
        f32tof16 r7.xw, l(1.0, -1.0, -1.0, 7.25)
        umul null, r0.y, r2.zxyy, r2.yxyy
        break
      default
        atomic_umax u1, l(0), r0.w
        imul null, r8.yw, cb0[0].zwzy, r2.xyzw
        iadd r0.yw, r8.xyzw, cb0[3].yzww
        imul null, r8.xyzw, r0.xyzw, r2.xzxx
        iadd r1.xyzw, r8.xyzw, r0.wwzx
        bufinfo r2.y, t11.x
        movc r7.y, r0.xyzw, r4.xyzw, r6.yzyx
        and r8.w, r0.y, l(31)
        ld_structured r2.y, r8.w, l(0), t1.xyzw
        and r8.xyzw, r1.xwxy, l(15, 7, 1, 1)
        ld r5.xyzw, r8.xyzw, t5.yyyw
        and r8.x, r3.w, l(252)
        ld_raw_s r3.xw, r9.w, r8.x, t0.wwwz
        check_access_mapped r3.y, r9.w
        imul null, r8.z, r2.xyzw, r1.xyzw
        iadd r0.z, r8.xyzw, r1.zzzz
        break
      endswitch
      mov r4.x, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
      ishr r8.xyzw, r2.xxww, l(0, 2, 20, 28)
      itof r4.xyw, r8.zyyz
      mul r7.xw, r4.wyxy, r4.yzww
      uge r8.w, r0.z, l(2)
      if_z r8.w
        and r8.z, r1.y, l(252)
        ld_raw r0.xy, r8.z, t0.zzxx
        dp4 r5.xyzw, r5.zxyx, r4.xzxx
        ishr r8.xyzw, r0.yyyw, l(0, 2, 20, 28)
        itof r6.xw, r8.zyxx
        umax r6.xz, r7.xyzw, r4.zzzy
        ishl r1.xy, r3.xwwy, r0.xyzw
        ishl r2.yw, r3.xwwy, r0.xyzw
      endif
      ge r8.xyz, cb1[0].yxyz, cb1[5].wyzw
      movc r7.xyz, r8.xyzw, r4.zzzz, r7.xyzw
      iadd r12.x, r12.x, l(1)
    endloop
    ilt r8.w, r2.x, l(1)
    if_nz r8.w
      ge r8.xyzw, -cb1[7].wwww, cb1[1].xxxx
      and r4.xyzw, r8.xyzw, r4.xyzw
      div r6.xyzw, -r5.wyyw, -r4.yyxw
      bfi r3.yw, cb0[1].xyzw, r1.wzzw, cb0[4].yzzy, l(31, -3, 1000, 17)
      store_structured u0.xyzw, r9.x, l(128), l(3, 3, 3, 3)
      and r8.x, r0.y, l(252)
      ld_raw r3.xyzw, r8.x, t0.xyzw
      uge r8.w, r0.y, l(1)
      if_z r8.w
        mov r2.yzw, r3.zxzy
      else
        iadd r2.yzw, cb0[5].yyyx, r3.yyzy
      endif
      imax r0.xyzw, -r2.wyzw, r3.xyzw
      continue
    endif
    ishl r0.xzw, r2.xyzw, r3.wyzx
    ilt r8.w, r1.w, l(4)
    if_z r8.w
      ishl r1.xzw, r2.xyzw, r3.wyzx
    endif
    mov r8.z, vThreadIDInGroupFlattened.x
    imad r8.z, r8.z, l(4), l(16)
    imm_atomic_iadd r7.w, g1, r8.z, r3.z
    mov r12.x, l(0)
    loop
      iadd r12.x, r12.x, l(1)
      and r8.w, r2.y, l(1)
      mov r3.xy, x0[r8.w + 2].yzxz
      ilt r8.w, cb0[7].w, l(6)
      breakc_z r8.w
      bfi r0.xyzw, r2.xyzw, cb0[7].xyzw, r0.zxww, r3.xyzw
      iadd r2.y, r0.zywx, cb0[6].wzyx
      and r8.z, r3.w, l(3)
      mov r3.xz, cb0[r8.z + 4].yywy
      min r6.xzw, l(0.25, 1.0, 1.0, 0.25), r5.xyzw
      udiv r3.xy, r0.xw, r1.xyzw, l(7)
      ishl r8.xyw, l(-4, -2, 8, 11), l(0)
      ishr r1.xyw, r8.xyzw, l(31)
      ult r1.xyzw, r3.xyzw, l(15, 15, 1000, -1)
      uge r12.z, r12.x, l(2)
      breakc_nz r12.z
      store_uav_typed u3.xyzw, r9.xxxx, r3.xyzw
      store_structured u0.x, r9.x, l(128), r3.yzxy
      udiv r0.x, null, l(2, 6, 2, 14), r2.xyzw
      and r8.z, r3.x, l(1)
      mov r1.xw, x0[r8.z + 2].xwwz
      mul r5.xyz, r6.xyzw, l(2.0)
      mad r20.xyzw, r7.xyzw, l(0.1), l(0.015625)
      sample_l_s r6.xyzw, r9.w, r20.xxxx, t2.xyzw, s0, l(1.0)
      check_access_mapped r2.z, r9.w
      mad r20.xyzw, r4.xxxx, l(0.1), l(0.015625)
      sample_d_cl_s_aoffimmi(6,0,0) r7.xy, null, r20.xyxx, t3.xyzw, s0, r7.xxxx, r7.xxxx, l(1.0)
      bfi r1.yzw, l(31, -2, 9, 8), r3.wxzz, r1.yxyx, r1.zyyy
      movc r6.xyw, cb0[5].xyzw, -r6.yyzz, r7.wwyw
    endloop
    uge r8.w, cb0[7].z, l(5)
    continuec_nz r8.w
  endloop
  ineg r8.zw, r2.zyzz
  iadd r3.zw, r3.wxzz, r8.xyzw
else
  ishr r3.xz, r2.zzyz, cb0[5].yxzz
  max r5.y, r4.ywyx, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
  round_ni r6.xzw, r6.xyzw
  mad r20.xyzw, r6.yyzy, l(0.1), l(0.015625)
  and r8.xy, l(0x80000000, 11, 31, 0xFFFF), l(7, 7, 0, 0)
  iadd r8.xy, r8.xyxx, l(-4, -4, 0, 0)
  gather4_po r5.xy, r20.xyxx, r8.xyxx, t4.xyzw, s0.z
  bfrev r1.xyz, cb0[1].yzzx
  and r8.z, r3.y, l(3)
  iadd r0.xyzw, icb[r8.z + 0].xyzw, l(-3, 0x12345678, 11, 8)
  ieq r8.xw, l(0x12345678, 14, 14, 0x80000000), r1.ywzz
  and r3.xw, r8.xyzw, l(1, 1, 1, 1)
  mul r5.xz, r6.xxxx, l(0.0, 0.0, 0.0, 0.0)
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
label l0
uge r8.w, r1.z, l(6)
if_nz r8.w
  and r8.x, r1.w, l(1)
  mov r2.yzw, x0[r8.x + 1].xyzw
  dp4 r5.x, r6.yyyy, r4.xwxx
  mad r7.xzw, |r5.zyyx|, r7.xyzw, cb1[3].yyxw
  xor r2.y, r2.xyzw, l(0, 0, 0, 0)
  imm_atomic_consume r7.w, u2
  store_structured u2.x, r7.w, l(0), r3.y
  ilt r8.w, cb0[7].x, l(7)
  retc_nz r8.w
  and r8.z, r1.z, l(3)
  mov r2.xyzw, cb0[r8.z + 3].zyyz
endif
ishr r0.xz, l(6, 6, 6, 6), r0.yyyy
add r5.x, r5.zyzy, l(7.25, 7.25, 7.25, 7.25)
ine r0.x, r1.xyzw, l(18, 18, 18, 18)
ishl r3.z, r3.xyzw, cb0[6].xxzw
resinfo_rcpFloat r6.x, l(1), t2.ywzz
ret
