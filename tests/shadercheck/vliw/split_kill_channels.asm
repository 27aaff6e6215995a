ps_4_0
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_input_ps constant v0.xyzw
dcl_output o0.xyzw
dcl_temps 11
mov r9.x, v0.x
imad r2.xyzw, r9.xxxx, l(6, 31, 10, 11), cb0[2].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(5)
  breakc_nz r10.z
  uge r8.w, r2.x, l(1)
  discard_z r8.w
  and r8.w, r2.z, l(3)
  discard_z r8.w
  iadd r10.x, r10.x, l(1)
endloop
mov o0.xyzw, r2.xyzw
ret
