ps_5_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(-1, 19, 10, 15), cb0[0].xyzw
imad r1.xyzw, r9.xxxx, l(1, 7, 0x80000000, 8), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, -1, 0xFFFF, 15), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[3].xyzw
and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  iadd r3.y, r1.xyzw, icb[r10.x + 0].xyzw
  iadd r1.xyzw, r3.xyzw, r0.wwyz
  and r8.w, r2.y, l(4)
  if_nz r8.w
    iadd r2.xyw, r3.xyzw, r0.wwyz
  endif
  not r8.yw, r2.xyzw
  iadd r0.yw, r8.xyzw, r0.xwxy
  and r8.w, r2.y, l(6)
  if_nz r8.w
    movc r7.x, r0.ywxz, r4.wwww, r4.zzzx
    ilt r8.w, r0.w, l(7)
    if_nz r8.w
      itof r4.w, r1.zzxy
      imax r5.xyzw, r5.zzww, r5.xwwy
      not r2.xyz, r8.xyzw
      break
    endif
    movc r4.xy, r0.xyzw, -r5.xyxw, r6.xyzw
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(1)
      breakc_nz r12.z
      mov r1.yz, cb0[r12.x + 1].xyzw
      if_z r8.w
        f16tof32 r7.xw, l(0.0, 2.0, 0.25, 0.0)
        round_ni r8.xyzw, r4.zwwy
        ftou r6.z, r8.xyzw
        deriv_rtx r5.xyz, l(-4.0, 2.0, 2.0, 0.5)
        break
      endif
      swapc r3.xyz, r1.z, r0.xyzw, r0.wzzy, r1.xzxx
      and r8.x, r3.z, l(3)
      mov r0.xyw, cb0[r8.x + 3].xyzw
      iadd r12.x, r12.x, l(1)
    endloop
    mov r4.xz, l(0x80000000, 0.0, 0x7F800000, 1.0)
    swapc r1.w, r3.xyz, cb0[1].zzzz, r2.xyzw, r2.xyzw
    and r8.z, r1.z, l(31)
    ld_structured r2.xz, r8.z, l(0), t1.xzxy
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
