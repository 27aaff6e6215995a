cs_5_0
dcl_thread_group 4, 2, 1
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_uav_raw u1
dcl_resource_structured t1, 32
dcl_uav_structured u0, 176
imad r9.y, vThreadIDInGroup.z, l(3), vThreadIDInGroup.y
imad r9.z, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.z, l(12), r9.y
imad r1.xyzw, r9.xxxx, l(8, 8, 8, 8), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
imad r2.xyzw, r9.xxxx, l(1, 5, -1, -1), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[3].xyzw
itof r7.xyzw, r8.xyzw
mov r6.xyw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
div_sat r4.w, r7.yzyy, r6.ywyx
not r6.yz, r5.xyzw
ine r2.y, l(-2, 0x12345678, 9, 7), -cb0[5].wzyy
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  xor r0.xzw, r3.zyzz, r0.zwxx
  and r8.y, r1.z, l(3)
  mov r0.xyw, cb0[r8.y + 0].zyxz
  imm_atomic_cmp_exch r0.x, u1, r8.z, r2.y, r2.x
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  ftou r4.xz, r8.xyzw
  udiv r1.xyw, r2.xyzw, r1.xyzw, l(4)
  ld_structured r1.yz, r8.z, l(0), t1.wwyy
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
