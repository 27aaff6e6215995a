vs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_output o4.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r1.xyzw, r9.xxxx, l(0x12345678, 1, 11, 0), cb0[1].xyzw
imad r3.xyzw, r9.xxxx, l(10, 1000, 3, 3), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.x, r3.w, l(7)
switch r8.x
case l(0)
  movc r6.yw, r0.xyzw, -cb1[4].zzyz, r7.xyzw
  ine r6.xyzw, r4.zwwx, r6.xyzw
  and r8.z, r1.w, l(1)
  mov r0.xz, x0[r8.z + 2].xyzw
  if_z r8.w
  endif
endswitch
mov o4.xyzw, r0.xyzw
mov o2.xyzw, r6.xyzw
