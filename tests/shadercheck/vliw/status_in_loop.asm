cs_5_0
dcl_globalFlags refactoringAllowed
dcl_resource_structured t1, 32
dcl_uav_raw u0
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
mov r1.x, l(0)
mov r2.x, l(0)
loop
  uge r1.y, r1.x, l(3)
  breakc_nz r1.y
  and r0.x, r1.x, l(7)
  ld_structured_s r3.xy, r0.w, r0.x, l(4), t1.yyyy
  check_access_mapped r0.y, r0.w
  iadd r2.x, r2.x, r0.y
  iadd r2.x, r2.x, r3.x
  iadd r1.x, r1.x, l(1)
endloop
ishl r3.x, vThreadIDInGroupFlattened.x, l(2)
store_raw u0.x, r3.x, r2.x
ret
