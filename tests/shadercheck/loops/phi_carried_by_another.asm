cs_5_0
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 48
dcl_temps 11
dcl_thread_group 4, 1, 1
dcl_input vThreadID.x
imad r0.xyzw, vThreadID.xxxx, l(-4, 16, 15, 11), cb0[0].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  mov r1.xyzw, r0.xyzw
  iadd r0.xyzw, r0.wyzw, l(1, 2, 3, 4)
  iadd r10.x, r10.x, l(1)
endloop
mov r10.x, l(0)
mov r2.xyzw, r0.yzwx
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  imul null, r3.xyzw, r2.xyzw, l(1, 1, 1, 1)
  mov r4.xyzw, r3.zwxy
  iadd r2.xyzw, r2.wxyz, l(5, 6, 7, 8)
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, vThreadID.x, l(0), r1.xyzw
store_structured u0.xyzw, vThreadID.x, l(16), r3.xyzw
store_structured u0.xyzw, vThreadID.x, l(32), r4.xyzw
ret
