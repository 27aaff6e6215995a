ds_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
dcl_output o1.xyzw
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(15, 14, -2, 32), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  uge r10.z, r10.x, l(2)
  breakc_nz r10.z
  if_nz r8.w
  endif
endloop
if_z r8.w
  if_nz r8.w
    if_nz r8.w
    endif
  endif
  if_nz r8.w
  endif
endif
mov o1.xyzw, r5.xyzw
ret
