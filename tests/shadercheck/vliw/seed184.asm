vs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(0x80000000, 6, 18, 12), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(3, 0x7FFFFFFF, 13, 0x12345678), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 32, 6, 16), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(31, 13, 10, 15), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
and r8.y, r3.x, l(3)
mov x0[r8.y + 0].xyzw, r3.wyzz
and r8.z, r2.y, l(3)
mov x0[r8.z + 0].z, cb0[4].xyzw
ilt r8.w, r1.x, l(6)
if_nz r8.w
  ineg r8.x, r1.xxxx
  iadd r2.x, r0.wxzz, r8.xyzw
  lt r8.xyzw, -r4.xyzw, r5.xzyy
  and r4.xw, r8.xyzw, cb1[7].xxxx
  mul r4.xzw, -r6.xzxz, l(0x80000000, 0.0, 0x7F800000, 1.0)
  and r8.y, r3.x, l(31)
  ld_structured r0.xy, r8.y, l(4), t1.xwyz
  add r7.z, r4.zzzx, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    sincos r7.yz, null, cb1[1].xyzw
    and r8.y, r0.z, l(31)
    ld_structured_s r3.xz, r9.w, r8.y, l(4), t1.zyxy
    check_access_mapped r2.z, r9.w
    and r8.y, r1.x, l(252)
    ld_raw r2.x, r8.y, t0.wyyz
    ineg r7.xyzw, cb1[2].xzxz
    and r8.z, r2.z, l(31)
    ld_structured r3.xw, r8.z, l(4), t1.xyyx
    and r2.xyw, cb0[2].xyzw, r1.xyzw
    ushr r8.xzw, l(2, 31, 8, 18), l(15)
    and r0.xzw, r8.xyzw, l(15)
    mov r0.yw, r3.xyzw
    ult r6.xyz, r4.xywx, l(3.0, 3.0, 3.0, 3.0)
    uge r11.z, r11.x, l(2)
    breakc_nz r11.z
    ushr r3.x, r1.xyzw, r0.yyyy
    umad r0.zw, cb0[3].xyzw, r2.xyzw, r1.xxzx
    imin r1.xyzw, r0.wyxx, -r1.xyzw
    mov r8.x, r3.xxxy
    iadd r3.x, r8.xyzw, l(5, 5, 5, 5)
  endloop
  lt r5.x, r7.xyzw, r4.ywzx
  xor r6.xyz, cb1[4].zzwx, r7.xyzw
  lt r6.yw, r7.xyzw, r4.ywzx
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
