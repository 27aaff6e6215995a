ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output oDepth
dcl_output oMask
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(-1, 19, 10, 15), cb0[0].xyzw
imad r2.xyzw, r9.xxxx, l(15, -1, 0xFFFF, 15), cb0[2].xyzw
and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
loop
  and r8.w, r2.y, l(4)
  if_nz r8.w
  endif
  not r8.yw, r2.xyzw
  iadd r0.yw, r8.xyzw, r0.xwxy
  if_nz r8.w
    ilt r8.w, r0.w, l(7)
    if_nz r8.w
      break
    endif
    loop
      if_z r8.w
        deriv_rtx r5.xyz, l(-4.0, 2.0, 2.0, 0.5)
        break
      endif
    endloop
    mov r4.xz, l(0x80000000, 0.0, 0x7F800000, 1.0)
    mov r7.xz, r4.xyzw
  else
    dp4 r7.zw, -r6.xxyy, r6.xyzw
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
mov_sat oDepth, r4.x
mov oMask, r2.x
ret

