cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 16
dcl_temps 4; dcl_indexableTemp x0[4], 4
dcl_thread_group 1, 1, 1
dcl_input vThreadIDInGroupFlattened
imad r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(5, 3, 0, 19), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
imad r1.xyzw, vThreadIDInGroupFlattened.xxxx, l(-4, 2, 12, -2), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
mov x0[2].xyzw, r1.yxwz
mov x0[3].xyzw, r0.wzyx
mov r2.xyzw, x0[vThreadIDInGroupFlattened.x + 0].xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
