cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 5
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
mov r1.xyzw, l(1, 2, 3, 4)
mov r2.xyzw, l(0, 0, 0, 0)
and r3.x, vThreadIDInGroupFlattened.x, l(1)
if_nz r3.x
  mov r1.x, l(10)
  call l1
else
  iadd r1.y, vThreadIDInGroupFlattened.x, l(20)
endif
iadd r2.w, r2.x, r2.y
call l1
mov r1.x, vThreadIDInGroupFlattened.x
call l0
and r3.y, vThreadIDInGroupFlattened.x, l(3)
mov r4.x, l(0)
loop
  uge r3.z, r4.x, r3.y
  breakc_nz r3.z
  call l1
  iadd r4.x, r4.x, l(1)
endloop
iadd r2.w, r2.w, r1.x
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
label l0
iadd r1.x, r1.x, l(3)
call l1
iadd r2.z, r2.z, r2.y
call l1
ret
label l1
iadd r2.x, r2.x, r1.x
imul null, r2.y, r2.x, l(3)
iadd r1.x, r1.x, l(5)
ret
