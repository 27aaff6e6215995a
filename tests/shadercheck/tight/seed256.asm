ps_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_raw t0
dcl_resource_structured t1, 32
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s0, mode_default
dcl_resource_texture2dms(4) (float,float,float,float) t9
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps linear sample v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_sgv constant v8.x, sampleIndex
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output oMask
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(0x12345678, 18, 12, 0x7FFFFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(3, 3, 3, 3), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(11, 0x80000000, -4, -1), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0, 0, 0, 0), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
itod r18.xy, r0.xxxx
ftod r18.zw, r5.yyyy
utod r19.xy, r2.wwww
dmov r19.zw, l(0, 0x3FF80000, 0, 0)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
iadd r0.w, r0.w, v8.x
swapc r0.x, r2.z, cb0[2].wwww, r3.xxxx, l(-3, 5, 6, 1)
and r8.w, r2.y, l(4)
if_nz r8.w
  lt r5.xw, r7.xzxx, r7.yyyx
else
  lt r6.x, r7.xzxx, r7.yyyx
endif
f32tof16 r7.x, -|cb1[6].wzwz|
resinfo r4.xy, r1.y, t3.xyzw
resinfo_rcpFloat r4.yz, l(3), t5.xxwx
and r8.x, r3.y, l(3)
iadd r0.xyw, icb[r8.x + 0].wwww, r1.xyzw
dmax r18.zw, r18.zwxy, -r19.xyxy
round_ni r8.xzw, -|r6.zywx|
ftoi r4.xzw, r8.xyzw
or r2.xyw, l(1000, 2, 1, 17), r0.xyzw
mov r10.x, l(0)
and r10.y, cb0[5].z, l(5)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  and r8.x, r1.w, l(252)
  ld_raw r1.yw, r8.x, t0.wwzx
  ilt r8.w, r3.y, l(4)
  if_z r8.w
    iadd r0.zw, r2.xwzx, r2.xwzx
    uge r8.w, r1.z, l(7)
    if_nz r8.w
      ieq r1.xz, r3.wwxw, r3.wwxw
    else
      ieq r2.w, r3.wwxw, r3.wwxw
    endif
    bfrev r1.yw, r1.xyzw
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(4)
      breakc_nz r12.z
      iadd r0.zw, r1.yyzy, icb[r12.x + 0].yyyy
      mov r13.x, l(0)
      loop
        uge r13.z, r13.x, l(1)
        breakc_nz r13.z
        iadd r2.yw, r3.wxww, icb[r13.x + 0].xyzw
        ilt r8.w, r1.x, l(4)
        discard_z r8.w
        round_ne r8.x, r6.xxww
        ftou r7.x, r8.xyzw
        and r8.z, r2.y, l(31)
        ld_structured_s r1.xyzw, r9.w, r8.z, l(4), t1.xyzw
        check_access_mapped r2.z, r9.w
        and r8.w, r1.w, l(31)
        ld_structured_s r2.x, r9.w, r8.w, l(4), t1.zxxw
        check_access_mapped r2.y, r9.w
        mov r8.xy, l(7, 77, 0, 0)
        iadd r8.x, r8.x, l(4)
        umin r8.x, r8.x, r8.y
        ishl r8.y, r8.y, l(3)
        iadd r2.yzw, r0.xxyw, r8.xyxy
        iadd r0.w, -r1.xxxx, r2.xyzw
        and r8.x, r0.w, l(3)
        mov r1.yw, cb0[r8.x + 0].xyzw
        f32tof16 r5.w, r4.xyzw
        iadd r13.x, r13.x, l(1)
      endloop
      movc r7.z, r0.yxyw, r4.xyzw, r6.zzzy
      movc r7.xy, r2.ywzz, r5.xyzw, cb1[2].xyzw
      mad r7.yzw, |cb1[0].xzyy|, l(7.25, 7.25, 7.25, 7.25), r5.wwww
      mov r8.yw, -|r7.wzwx|
      mul r5.yw, r8.xyzw, r6.zwxx
      mul r6.zw, -r6.wyzx, r5.xyzw
      round_ni r8.xyzw, l(0.25, 1.0, 100.0, 0.3)
      ftou r4.xyzw, r8.xyzw
      and r8.z, r0.x, l(3)
      mov r3.xw, cb0[r8.z + 1].xxxx
      iadd r12.x, r12.x, l(1)
    endloop
    and r8.w, r1.x, l(3)
    mov x0[r8.w + 0].xyw, r2.xyzw
    and r8.w, r0.z, l(1)
    if_nz r8.w
      and r8.w, r0.z, l(3)
      breakc_nz r8.w
      usubb r2.y, null, r1.yyyy, l(3, 17, 4, 18)
      imul null, r0.xzw, r2.xxxx, l(16)
      and r8.w, r1.x, l(3)
      mov x0[r8.w + 0].xy, r2.xxxz
      and r8.w, cb0[7].w, l(5)
      if_nz r8.w
        lt r8.xyzw, r7.wxwz, r7.zyzx
        and r5.y, r8.xyzw, r6.yzzz
        movc r4.xyw, r3.yxww, r5.ywwy, r6.xyzw
        umax r0.w, r2.wzzz, r2.wwzy
        uge r8.w, r2.z, l(1)
        if_nz r8.w
          umax r1.xyz, r2.wzzz, r2.wwzy
        endif
        ge r8.zw, -r4.xyzw, r6.xyzw
        movc r6.zw, r8.xyzw, -r6.ywxy, -r4.wyxz
        or r7.yw, r6.xyzw, r6.xyyx
        itof r4.xyzw, r1.xxzy
        swapc r2.xw, r0.xz, r0.zzzy, r0.yyyy, r2.yyxz
        and r8.w, r0.x, l(1)
        mov r0.yzw, x0[r8.w + 1].yyyy
        ilt r8.w, r3.z, l(3)
        if_nz r8.w
          ieq r2.xzw, r1.yzzz, r1.xywx
          and r8.xyzw, r2.xyzw, l(15, 7, 3, 1)
          ld r6.xyz, r8.xyzw, t6.xyxx
          mad r4.w, cb1[5].xyzw, r7.zwwx, |r6.xyzw|
          movc r5.xw, r3.xyzw, r4.xyzw, -|r4.xyzw|
          break
        endif
        break
      endif
      and r8.z, r2.x, l(3)
      iadd r0.xz, icb[r8.z + 0].xyzw, r3.xxwx
      and r1.w, r1.xyzw, r0.xzwx
      eq r8.zw, r5.xyzw, r7.xyzw
      and r6.zw, r8.xyzw, l(1.0, 1.0, 1.0, 1.0)
      break
    endif
    break
  endif
  uge r8.w, r3.z, l(7)
  if_nz r8.w
    deriv_rtx r6.w, |r7.xywy|
    ilt r8.w, r3.w, l(3)
    breakc_z r8.w
    mul r8.w, r5.xzzw, r6.zyzw
    add r6.w, r8.xyzw, r6.xyzw
    deq r7.x, r18.zwzw, r18.zwxy
    and r8.z, r3.z, l(252)
    ld_raw_s r2.yw, r9.w, r8.z, t0.xyzy
    check_access_mapped r1.y, r9.w
    xor r1.w, r3.xyzw, r3.wwww
    ige r0.xzw, -r1.xyzw, l(15, 32, 6, 17)
    ineg r8.y, r1.wzwz
    iadd r1.y, l(8, 14, 4, 1), r8.xyzw
    and r8.w, r1.x, l(252)
    ld_raw_s r3.w, r9.w, r8.w, t0.yxzz
    check_access_mapped r2.x, r9.w
    break
  endif
  and r3.yz, r1.xyzw, r2.zyzw
  ushr r0.x, l(14, 2, 1, -4), r2.zzzz
  dtou r4.y, r19.zwzw
  f32tof16 r4.xy, cb1[1].yyxy
  mov_sat r8.xyzw, r5.xyzw
  mov_sat r6.w, r8.xyzw
  uge r8.w, cb0[7].x, l(4)
  breakc_z r8.w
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
mov oMask, r2.x
ret
label l0
ilt r3.xy, cb0[6].xyzw, l(0xFFFF, 9, 8, 0x7FFFFFFF)
mad r20.xyzw, r6.xyzw, l(0.1), l(-0.5, 0.1, 0.5, 1.5)
gather4_indexable(texturecube)(float,float,float,float) r4.xy, r20.xyzx, t7.xyzw, s0.z
and r8.x, r3.y, l(3)
mov x0[r8.x + 0].xyzw, r0.xzxx
umax r8.xw, r1.wyyz, l(2)
umin r1.xw, r8.xyzw, l(130)
and r8.w, cb0[7].y, l(7)
if_z r8.w
  min r8.xz, cb1[4].xyzw, l(100.0)
  max r6.xz, r8.xyzw, l(0.0)
  mov r8.yzw, r0.wxxw
  iadd r3.yzw, r8.xyzw, r1.xzwy
  mad_sat r6.xy, l(100.0, 3.0, 3.0, 7.25), r4.xyzw, r7.wzyw
  ishr r8.xyzw, r0.xyzw, l(0, 2, 20, 28)
  itof r5.xy, r8.xxxx
  and r8.x, r3.y, l(1)
  mov r3.xyzw, x0[r8.x + 0].xwzy
else
  uge r8.w, r1.w, l(6)
  retc_z r8.w
  mad r20.xyzw, r4.xxwz, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  sample_l_aoffimmi(6,0,0) r5.xy, r20.xyxx, t3.xyzw, s0, l(0.0)
  uge r2.w, r3.xxxx, l(-3, -4, 3, 11)
endif
and r8.w, r2.z, l(1)
mov r1.yz, x0[r8.w + 0].yyyz
and r8.x, r1.w, l(3)
samplepos r6.zw, t9.xyxx, r8.x
ine r3.yzw, r2.zzzz, r3.xyzw
ret
