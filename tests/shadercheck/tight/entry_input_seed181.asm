cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_raw t0
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_uav_raw u1
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_structured t1, 32
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_texturecube (float,float,float,float) t7
dcl_tgsm_raw g1, 1024
dcl_uav_typed_buffer (uint,uint,uint,uint) u3
dcl_uav_structured u0, 176
dcl_temps 21; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 7; dcl_thread_group 7, 1, 1
dcl_input vThreadID.x
mov r9.x, vThreadID.x
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(2, 10, 19, 0xFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(11, 11, 9, 13), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(-4, -3, 14, 16), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0xFFFF, 0x12345678, 7, 0), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
ld_structured r2.zw, r9.x, l(128), u0.wwwy
countbits r2.xyzw, r1.zyxy
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  iadd r2.yw, cb0[7].wwww, icb[r10.x + 0].xywz
  and r8.w, r1.x, l(7)
  if_nz r8.w
    and r8.y, r3.y, l(3)
    mov r2.xyzw, cb0[r8.y + 2].wwww
    round_ni r8.xyzw, r5.xyzw
    ftoi r6.xyzw, r8.xyzw
    ige r2.xw, r1.xyzw, l(-1, -2, 7, 32)
    ld_structured r3.xyzw, r9.x, l(128), u0.xyzw
    sincos r7.xzw, null, r7.xxwy
    mov r7.xy, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
    add r7.yz, l(-4.0, 0x7FC00000, 7.25, 1.0), l(0.5, 0.5, 0.5, 0.5)
    and r8.x, r2.w, l(7)
    switch r8.x
    case l(0)
      or r2.xyzw, r1.wwwy, r1.wwww
      and r13.x, r0.w, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        and r8.xyzw, r1.xyzw, l(15, 7, 0, 0)
        and r9.y, r1.z, l(3)
        ldms_s r5.zw, r9.w, r8.xyzw, t9.yzxw, r9.y
        check_access_mapped r2.z, r9.w
        umax r8.x, l(2, 2, 2, 2), l(1)
        imin r2.x, r8.xyzw, l(77)
        imin r0.xy, l(3, -3, 2, 31), r1.wwww
        mul r4.yw, r4.wwww, l(0.0, 0.0, 0.0, 0.0)
        movc r1.xw, l(8, 11, -3, 5), r2.xyzw, l(8, 0, 1, 1000)
        iadd r2.w, r1.zzzz, r0.xyzw
        ilt r8.w, r3.z, l(7)
        if_z r8.w
          iadd r3.yzw, r0.xyzw, r1.zzzz
        endif
      endloop
      sync_g
      break
    case l(3)
      mul r6.yw, r7.xyzw, l(1.0, 1.0, 1.0, 1.0)
      and r8.xyzw, r1.zxxz, l(511, 0, 0, 0)
      ld r2.xz, r8.xyzw, t11.xyzw
      and r8.x, r3.y, l(3)
      samplepos r6.xy, t9.xyxx, r8.x
      or r3.z, r0.xyzw, r1.xxwz
      mov r8.xy, l(8, 26, 0, 0)
      umin r8.x, r8.x, r8.y
      iadd r8.x, r8.x, l(4)
      iadd r8.x, r8.x, l(4)
      ishl r8.y, r8.y, l(2)
      iadd r0.yzw, r2.zyxw, r8.xyxy
      xor r0.y, l(8, 0, 0xFFFF, 7), r3.ywxy
      break
    case l(4)
      ineg r8.yzw, r0.xyzw
      iadd r0.yzw, r0.xyzw, r8.xyzw
      and r8.z, r1.w, l(252)
      ld_raw r2.z, r8.z, t0.yxxz
      add r5.xyw, cb1[1].xyzw, r6.wyzw
      and r8.w, r0.y, l(1)
      mov r2.xyz, x0[r8.w + 0].zzzz
      break
    case l(6)
      and r8.z, r1.y, l(252)
      ld_raw r3.yw, r8.z, t0.xyzw
      f32tof16 r5.xyw, |r7.xzyx|
      and r8.w, r1.w, l(5)
      if_nz r8.w
        lt r4.x, r6.ywxz, r7.wwyz
        uge r8.w, r0.w, l(6)
        if_nz r8.w
          lt r5.w, r6.ywxz, r7.wwyz
        endif
        and r8.x, r9.x, l(15)
        ushr r8.y, r9.x, l(4)
        resinfo_uint r1.yzw, l(0), u4.xyzw
        ishl r7.y, l(3.0, 3.0, -1.0, 0.0), r5.yzww
        ineg r8.xyzw, l(31, 0x7FFFFFFF, -3, -1)
        iadd r3.xyzw, r1.xxxx, r8.xyzw
        sincos r7.zw, r4.y, r4.xzwz
        min r5.xyzw, l(1.0, 0.5, 1.0, 0x7FC00000), l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
        mad r20.xyzw, r7.ywyz, l(0.1), l(0.015625)
        sample_c_lz_s r7.zw, null, r20.xyzw, t8.xxxx, s1, r7.z
        imad r8.z, r9.x, l(16), l(256)
        ld_raw r3.xyw, r8.z, u1.xyzw
        break
      endif
      break
    default
      and r8.xyzw, r0.wyxz, l(15, 1, 1, 0)
      ld r5.zw, r8.xyzw, t3.xxzw
      ilt r8.w, cb0[7].z, l(1)
      breakc_z r8.w
      and r8.xyzw, r0.xyzw, l(15, 7, 1, 1)
      ld_s r7.yw, null, r8.xyzw, t5.xwzx
      resinfo r6.xw, l(0), t5.xxxx
      break
    endswitch
    ilt r8.w, r3.x, l(2)
    breakc_nz r8.w
  else
    rsq r6.xyzw, |r6.yzxw|
    and r8.y, r0.w, l(31)
    ld_structured r2.w, r8.y, l(0), t1.yyzw
    add_sat r4.x, r5.xyzw, |r4.xyzw|
    bfi r2.w, r1.xyzw, r2.yyyy, r2.zzyz, r3.yxyy
    and r8.xyzw, r0.yxyy, l(15, 7, 0, 1)
    ld_aoffimmi(-4,-6,0) r2.x, r8.xyzw, t12.xyzw
  endif
  resinfo_uint r1.zw, l(0), t7.zyxy
  atomic_xor g1, l(12), r3.z
  atomic_or u3, r9.xxxx, r3.y
  iadd r1.xz, r1.wwww, l(0, 0, 0, 0)
  or r0.x, cb0[5].wwww, r1.yzxw
  mul r4.xy, l(0.0, 2.0, 3.0, 2.0), l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
  and r8.w, r0.y, l(31)
  ld_structured_s r1.z, r9.w, r8.w, l(4), t1.wxwy
  check_access_mapped r2.x, r9.w
  eq r8.xyzw, r4.xyzw, r5.xyzw
  and r7.z, r8.xyzw, r7.wwww
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
