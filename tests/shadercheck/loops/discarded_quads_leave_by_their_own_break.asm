ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_input_ps constant v0.xyzw
dcl_output o1.xyzw
dcl_output o3.xyzw
dcl_temps 21
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(3, 13, 0x12345678, 17), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(19, 15, -1, 1000), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
itof r6.xyzw, r8.xyzw
itof r7.xyzw, r8.xyzw
imax r8.w, r1.wyzz, l(0)
if_nz r8.w
mov o1.xyzw, r5.xyzw
ret
endif
ilt r8.w, cb0[7].x, l(3)
callc_nz r8.w, l0
and r8.w, r1.y, l(252)
if_nz r8.w
  mov o1.xyzw, r6.xyzw
else
  mad r20.xyzw, r6.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
  sample_d_aoffimmi(-4,-8,-1) r7.xzw, r20.xyzx, t6.xyzw, s0, r7.xyzx, r7.xyzx
  if_z r8.w
  mov o3.xyzw, r7.xyzw
  ret
  endif
endif
ret
label l0
imin r1.xyzw, cb0[1].xyzw, r0.wwxy
mov r14.y, l(0)
loop
  iadd r14.y, r14.y, l(1)
  uge r8.w, r0.w, l(2)
  uge r14.x, r14.y, l(4)
  or r8.w, r8.w, r14.x
  if_nz r8.w
    ilt r8.w, cb0[7].x, l(5)
    discard_nz r8.w
    if_z r8.w
      deriv_rtx r6.xz, r7.xyzw
      break
    endif
    break
  endif
endloop
ret
