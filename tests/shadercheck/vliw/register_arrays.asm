cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 32
dcl_temps 4; dcl_indexableTemp x0[4], 4; dcl_indexableTemp x1[3], 4
dcl_thread_group 8, 1, 1
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(5, 3, 0, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
mov x0[1].xyzw, r0.wzyx
mov x0[2].xyzw, l(7, 8, 9, 10)
mov x0[3].xyzw, cb0[1].xyzw
and r1.x, vThreadIDInGroupFlattened.x, l(3)
ushr r1.y, vThreadIDInGroupFlattened.x, l(1)
and r1.y, r1.y, l(3)
mov x0[r1.x + 0].xz, r0.yyxx
mov x1[0].xyzw, l(1, 2, 3, 4)
mov x1[1].xyzw, l(5, 6, 7, 8)
mov x1[2].xyzw, l(9, 10, 11, 12)
and r1.z, r1.y, l(1)
mov x1[r1.z + 1].yw, r0.xxzz
mov r2.xyzw, x0[r1.y + 0].xyzw
mov r3.xyzw, x1[r1.z + 1].wzyx
iadd r2.xyzw, r2.xyzw, x0[2].xyzw
iadd r3.xyzw, r3.xyzw, x1[0].xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(16), r3.xyzw
ret
