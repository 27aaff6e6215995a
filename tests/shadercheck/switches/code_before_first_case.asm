cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
and r0.x, vThreadIDInGroupFlattened.x, l(3)
mov r1.xyzw, l(0, 0, 0, 0)
switch r0.x
  iadd r1.y, r1.y, l(7)
  if_nz r0.x
    iadd r1.y, r1.y, l(1)
  else
    break
  endif
  switch r0.x
  case l(1)
    iadd r1.z, r1.z, l(5)
    break
  endswitch
  loop
    iadd r1.w, r1.w, l(1)
    break
  endloop
case l(1)
  iadd r1.x, r1.x, l(10)
  break
case l(2)
  iadd r1.x, r1.x, l(20)
  break
default
  iadd r1.x, r1.x, l(99)
  break
endswitch
switch r0.x
  iadd r1.z, r1.z, l(3)
endswitch
switch r0.x
  iadd r1.w, r1.w, l(3)
default
  iadd r1.w, r1.w, l(40)
  break
endswitch
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
