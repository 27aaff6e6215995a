ps_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_structured t1, 32
dcl_resource_texture1d (float,float,float,float) t2
dcl_input_ps constant v0.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(0, 0, 0, 0), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 17, -2, 17), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
imad r3.xyzw, r9.xxxx, l(9, 19, 0x12345678, 5), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
itof r7.xyzw, r8.xyzw
f16tof32 r7.yw, cb0[2].wxwz
itof r5.xy, r7.xyzw
ilt r8.xyzw, r2.wwww, l(0xFFFF, 15, 0, 9)
and r0.xyzw, r8.xyzw, l(1, 1, 1, 1)
udiv null, r1.xyzw, cb0[1].yxwz, cb0[7].xyzw
mad r20.xyzw, r5.yzyx, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
sample_d_aoffimmi(-2,0,0) r7.xyzw, r20.xxxx, t2.xyzw, s0, r7.xxxx, r7.xxxx
and r8.y, r0.z, l(31)
ld_structured_s r0.xyzw, r9.w, r8.y, l(4), t1.xyzw
round_z r8.yzw, r7.xyzw
ftou r6.yzw, r8.xyzw
and r8.w, r0.w, l(252)
ld_raw r3.yzw, r8.w, t0.zzyz
swapc r2.xyz, r0.xyw, cb0[0].xxzz, r1.wwyy, r3.wxzx
and r8.y, r3.y, l(3)
mov x0[r8.y + 0].xzw, r1.xyzw
ishr r2.x, r8.xyzw, l(17)
ine r2.yzw, l(19, 19, 19, 19), r2.xyzw
and r8.w, r0.x, l(252)
ld_raw r1.xy, r8.w, t0.xwzy
movc r5.xzw, r8.xyzw, -r7.wzxw, -r6.yyyy
and r8.y, r2.z, l(3)
iadd r3.xzw, icb[r8.y + 0].yzww, r1.zzxx
and r8.z, r1.y, l(1)
and r8.y, r3.z, l(252)
ld_raw r0.xzw, r8.y, t0.xyzw
usubb r2.yw, r3.xw, r1.zyzw, cb0[4].zyzy
and r8.x, r2.z, l(3)
iadd r0.xw, icb[r8.x + 0].ywxy, r2.xyzw
ishr r1.zw, r0.wxzz, r3.zxyw
and r8.y, r1.w, l(3)
iadd r3.yw, icb[r8.y + 0].xyyw, r3.ywxw
imul null, r3.zw, r2.xyzw, l(3)
and r8.w, r0.x, l(1)
mov r1.xyw, x0[r8.w + 1].yzyx
imin r0.xyz, -r1.yyxy, r3.xyzw
and r8.y, r1.x, l(3)
mov r2.z, cb0[r8.y + 0].xyzw
and r8.y, r3.w, l(252)
ld_raw r3.xyw, r8.y, t0.xyzw
iadd r3.z, icb[r8.z + 0].wwwz, r0.wzxw
mov x0[r8.x + 0].xz, r2.xyzw
if_z r8.w
endif
if_z r8.w
  and r8.w, r1.x, l(2)
  if_nz r8.w
    loop
      if_nz r8.w
      endif
      mov r0.xyz, x0[r8.y + 0].xyzw
      if_z r8.w
      endif
      if_z r8.w
        if_nz r8.w
        endif
      endif
    endloop
  endif
endif
mov o4.xyzw, r0.xyzw
mov o7.xyzw, r3.xyzw
mov o1.xyzw, r5.xyzw