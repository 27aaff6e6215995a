vs_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_input_sgv v2.x, vertex_id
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
iadd r9.x, r9.x, v2.x
imad r0.xyzw, r9.xxxx, l(8, 1, -2, 17), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(32, 10, 1, 2), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, 17, -1, 4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
ineg r2.xyzw, r2.xyzw
imax r1.xw, -r0.zzzz, -r3.xwyx
imul r2.yw, r3.xyz, r3.xyzw, r1.yzzw
iadd r1.w, r1.zzzz, r1.xyzw
mad r4.x, r6.xyzw, cb1[0].xyzw, r5.yyyy
ilt r8.w, r3.y, l(4)
if_nz r8.w
  ige r0.y, r1.zwzz, r0.xyzw
  ige r2.xz, r0.xyzw, -r0.xyzw
  umin r1.yz, r2.xyzw, r0.xyzw
  ilt r8.w, r3.z, l(3)
  if_z r8.w
    imax r1.zw, cb0[5].ywyw, r3.xzzy
  else
    iadd r1.zw, r1.zzzz, r2.xyzw
  endif
  ilt r8.w, cb0[7].x, l(6)
  if_z r8.w
    and r8.x, r2.x, l(3)
    mov r0.xyz, cb0[r8.x + 1].xwxw
    mov r2.xzw, cb0[0].xyzw
    mov r2.w, icb[1].zwwz
  else
    mov r1.w, icb[2].xyzw
    mov r7.x, l(0x80000000, 0.0, 0x7F800000, 1.0)
    log r6.xyzw, -r5.yyxw
    imin r2.xyzw, r1.zxzy, r0.zxww
    uge r8.w, cb0[7].x, l(2)
    if_z r8.w
      imin r3.yzw, r0.zxww, r0.zxww
    endif
  endif
  imax r1.zw, r3.xyzw, r2.xyzw
  mov r8.xy, l(8, 44, 0, 0)
  imul null, r8.y, r8.y, r8.x
  iadd r0.y, r0.yyyy, r8.xyxy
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
