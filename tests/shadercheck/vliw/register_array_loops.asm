cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 16
dcl_temps 4; dcl_indexableTemp x0[4], 4
dcl_thread_group 8, 1, 1
dcl_input vThreadIDInGroupFlattened
mov r0.x, l(0)
loop
  uge r0.y, r0.x, l(4)
  breakc_nz r0.y
  imul null, r1.x, r0.x, vThreadIDInGroupFlattened.x
  iadd r1.y, r1.x, cb0[0].x
  mov x0[r0.x + 0].xy, r1.xyxx
  iadd r0.x, r0.x, l(1)
endloop
and r0.z, vThreadIDInGroupFlattened.x, l(1)
if_nz r0.z
  mov x0[1].x, l(77)
endif
mov r2.xy, l(0, 0, 0, 0)
mov r0.x, l(0)
loop
  uge r0.y, r0.x, l(4)
  breakc_nz r0.y
  iadd r0.w, r0.x, vThreadIDInGroupFlattened.x
  and r0.w, r0.w, l(3)
  iadd r2.xy, r2.xyxx, x0[r0.w + 0].xyxx
  iadd r0.x, r0.x, l(1)
endloop
mov r3.xy, x0[2].yxyy
mov r2.zw, r3.xxxy
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
