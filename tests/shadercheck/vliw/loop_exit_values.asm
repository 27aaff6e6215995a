cs_4_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 176
dcl_temps 11
dcl_thread_group 64, 1, 1
dcl_input vThreadID.x
mov r9.x, vThreadID.x
mov r2.xyzw, l(1, 2, 3, 4)
mov r3.xyzw, l(5, 6, 7, 8)
mov r4.xyzw, l(1.0, 2.0, 3.0, 4.0)
mov r7.xyzw, l(1.5, 2.5, 3.5, 4.5)
imad r1.xyzw, r9.xxxx, l(32, 1, 13, 9), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  ftoi r6.xyzw, r8.xyzw
  if_nz r8.w
    max r5.w, r4.xyzw, r7.zwyx
  endif
  mov r8.yz, -r5.xyzw
  ld_structured r1.xyw, r9.x, l(128), u0.xyzw
  movc r5.zw, r6.xyzw, r6.xyzw, r4.xyww
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  imad r3.xyzw, r1.xyzw, r2.zxyx, r3.xyzx
endloop
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
ret
