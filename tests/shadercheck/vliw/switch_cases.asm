cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_uav_structured u0, 16
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
and r0.x, vThreadIDInGroupFlattened.x, l(7)
mov r1.xyzw, l(0, 0, 0, 0)
switch r0.x
case l(0)
case l(1)
  mov r1.x, l(10)
  break
case l(3)
  mov r1.x, l(30)
  break
default
  mov r1.x, l(99)
  break
endswitch
switch r0.x
case l(2)
  mov r1.y, l(20)
  break
case l(5)
case l(6)
  mov r1.y, l(56)
  break
endswitch
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
ret
