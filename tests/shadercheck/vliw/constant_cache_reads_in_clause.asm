cs_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_structured u0, 176
dcl_tgsm_structured g0, 16, 32; dcl_thread_group 8, 4, 1
imad r9.y, vThreadIDInGroup.z, l(4), vThreadIDInGroup.y
imad r9.y, r9.y, l(8), vThreadIDInGroup.x
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.z, vThreadGroupID.y, l(2), r9.z
imad r9.x, r9.z, l(32), r9.y
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(8, 0, 12, 1000), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(7, 7, 7, 7), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(3, -3, 9, -1), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
iadd r1.w, r1.w, vThreadID.y
umin r6.xzw, r4.xyzw, l(0.0, 0.0, 0.0, 0.0)
store_structured g0.xyzw, r8.y, l(0), r3.xyzw
sync_g_t
udiv null, r8.x, r1.x, l(32)
ld_structured r2.x, r8.x, l(0), g0.yzyx
imax r2.yzw, r3.xyzw, r2.xxzz
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  if_z r8.w
  endif
  iadd r10.x, r10.x, l(1)
endloop
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  if_z r8.w
  endif
endloop
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret
