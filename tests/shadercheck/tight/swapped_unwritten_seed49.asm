ds_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(8, 8, 17, 8), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(10, 3, 3, -1), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(32, 32, 32, 32), cb0[3].xyzw
mad r5.xyzw, vicp[0][1].xyzw, vDomain.xxyz, vpc0.xyzw
iadd r3.x, r3.x, vPrim
and r8.w, cb0[7].x, l(1)
if_nz r8.w
  iadd r1.yz, r8.xyzw, r2.zyxz
  uge r8.w, r0.y, l(3)
  if_z r8.w
  mov o5.xyzw, r1.xyzw
  mov o6.xyzw, r2.xyzw
  mov o7.xyzw, r3.xyzw
  mov o0.xyzw, r4.xyzw
  mov o1.xyzw, r5.xyzw
  ret
  endif
  add r6.yw, |r4.zxxw|, l(7.25, 0.0, -1.0, 2.0)
  firstbit_lo r1.xzw, r2.xyzw
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
