ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
dcl_input_ps linear noperspective centroid v1.xyzw
dcl_input_ps_siv linear v9.xy, clip_distance; dcl_input_ps_siv linear v9.z, cull_distance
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
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(15, -1, 0xFFFF, 15), cb0[2].xyzw
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.x, vCoverage.x, l(15)
xor r2.y, r2.y, r8.x
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
eval_snapped r7.xyzw, v1.xyzw, r8.xyxx
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  and r8.w, r2.y, l(4)
  if_nz r8.w
    iadd r2.xyw, r3.xyzw, r0.wwyz
  endif
  iadd r0.yw, r8.xyzw, r0.xwxy
  and r8.w, r2.y, l(6)
  if_nz r8.w
    movc r7.x, r0.ywxz, r4.wwww, r4.zzzx
    ilt r8.w, r0.w, l(7)
    if_nz r8.w
      not r8.xyzw, r2.xzzw
      not r2.xyz, r8.xyzw
      break
    endif
    deriv_rtx r5.xyz, l(-4.0, 2.0, 2.0, 0.5)
  endif
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret

