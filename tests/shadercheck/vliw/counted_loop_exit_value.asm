gs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_output o6.xyzw
dcl_maxout 6
imad r9.x, vGSInstanceID, l(16), vPrim
imad r3.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[3].xyzw
ld_structured_s r2.xz, r9.w, r8.x, l(4), t1.ywyx
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  ishr r2.xyzw, r3.xyzw, l(64)
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  ld_structured r3.x, r8.x, l(16), t1.xyzw
endloop
mov o6.xyzw, r2.xyzw
emit_then_cut
