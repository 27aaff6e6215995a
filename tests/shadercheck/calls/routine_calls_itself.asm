cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
and r1.x, vThreadIDInGroupFlattened.x, l(3)
mov r2.xyzw, l(0, 0, 0, 0)
call l1
call l0
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
label l0
iadd r2.x, r2.x, l(1)
if_nz r1.x
  iadd r1.x, r1.x, l(-1)
  call l1
endif
ret
label l1
iadd r2.y, r2.y, l(10)
call l2
callc_nz r1.x, l0
ret
label l2
iadd r2.z, r2.z, l(100)
ret
