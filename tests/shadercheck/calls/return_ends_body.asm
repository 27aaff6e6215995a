cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
mov r1.xyzw, l(1, 2, 3, 4)
call l0
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
mov r1.xyzw, l(9, 9, 9, 9)
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
label l0
iadd r1.x, r1.x, vThreadIDInGroupFlattened.x
ret
iadd r1.y, r1.y, l(100)
if_nz r1.x
  iadd r1.w, r1.w, l(100)
endif
loop
  iadd r1.z, r1.z, l(1)
  break
endloop
ret
