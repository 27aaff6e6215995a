ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_input_ps constant v0.xyzw; dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 18; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(8, 7, 4, 7), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(19, 10, 16, 1000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(5, 13, 2, 0), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(0xFFFF, -3, 17, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
uge r8.w, cb0[7].y, l(7)
if_z r8.w
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
endif
and r8.w, r1.z, l(7)
if_z r8.w
  and r8.x, r3.x, l(3)
  iadd r2.xyz, icb[r8.x + 0].wyxx, l(4, 13, 11, 5)
  ige r3.zw, r0.zyyz, -r1.zyyx
endif
ilt r8.w, r0.z, l(7)
if_z r8.w
  and r8.w, r2.x, l(7)
  if_nz r8.w
    ishl r1.xyz, cb0[0].wxwz, l(4, 11, 16, -1)
  endif
  iadd r0.xy, r0.yxyx, -cb0[1].wwxx
  udiv r1.z, r2.zw, r3.yxwx, r3.xwyz
  lt r8.xyzw, l(2.0, 7.25, 0.3, 1.0), |r5.wwww|
  and r6.w, r8.xyzw, cb1[2].wyyy
endif
and r8.x, r1.z, l(3)
iadd r2.xyz, icb[r8.x + 0].wyxy, r0.yxzz
iadd r3.xyz, r3.wwzx, r2.yzxz
and r1.x, r0.wyxx, r0.yywz
and r10.x, r2.y, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  and r8.w, cb0[7].w, l(1)
  if_z r8.w
    and r8.w, r2.x, l(7)
    if_nz r8.w
      and r13.x, cb0[6].x, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        umin r3.xz, r2.zzwx, r2.xwxw
        countbits r2.xy, cb0[5].zzzx
        and r8.x, r0.z, l(1)
        mov r2.yw, x0[r8.x + 1].xyzx
        ilt r8.w, cb0[7].w, l(7)
        continuec_z r8.w
      endloop
    else
      and r8.x, r2.z, l(3)
      mov x0[r8.x + 0].w, r2.zyzz
      dp4 r5.yzw, -r7.yzyy, l(0.3, 0.3, 2.0, -4.0)
      uge r8.w, r2.w, l(4)
      if_z r8.w
        uaddc null, r3.xy, r3.xwzy, r3.wwxw
        and r8.x, r1.y, l(3)
        mov x0[r8.x + 0].z, r3.zxwy
      else
        dp4 r6.xyzw, l(2.0, -4.0, 1.0, 7.25), r6.wzzw
        bfi r2.x, r0.yzwz, cb0[0].xzyw, r3.ywwz, r0.wyxy
        ibfe r3.xy, l(12, 15, 8, 7), cb0[6].yywx, cb0[1].zyyw
        ne r8.xyzw, r5.xzzw, r5.wzxy
        and r5.xyzw, r8.xyzw, cb1[7].zzzy
      endif
    endif
    and r8.x, r3.x, l(3)
    mov r0.y, cb0[r8.x + 1].wwwx
    and r8.x, r3.z, l(252)
    ld_raw r2.xz, r8.x, t0.wwwy
  endif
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
