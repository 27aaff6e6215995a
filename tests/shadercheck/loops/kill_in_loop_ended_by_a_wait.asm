ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
dcl_output o1.xyzw
dcl_output o4.xyzw
dcl_output o6.xyzw
dcl_temps 11
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(10, 14, -2, 5), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(-1, 5, 9, 32), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x7FFFFFFF, -2, 32, 8), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, 1000, 13, 6), cb0[3].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  and r8.w, r3.z, l(1)
  if_z r8.w
    if_z r8.w
      uge r8.w, cb0[7].z, l(1)
      if_z r8.w
        umin r0.xyzw, cb0[2].wxwx, r1.xyzw
        and r8.w, cb0[7].x, l(1)
        breakc_nz r8.w
      else
        sincos_sat null, r5.yw, -r6.xzzx
        ilt r8.w, cb0[7].z, l(6)
      endif
      mov r2.xzw, cb0[r8.x + 4].xyzw
      if_nz r8.w
      endif
    endif
  endif
  discard_nz r8.w
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o6.xyzw, r2.xyzw
mov o1.xyzw, r5.xyzw
ret
