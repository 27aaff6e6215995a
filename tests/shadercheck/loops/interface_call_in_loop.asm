cs_5_0
dcl_uav_raw u0
dcl_resource_raw t0
dcl_input vThreadIDInGroup.x
dcl_temps 4
dcl_function_body fb0
dcl_function_body fb1
dcl_function_body fb2
dcl_function_body fb3
dcl_function_table ft0 = {fb0, fb1}
dcl_function_table ft1 = {fb2, fb3}
dcl_interface_dynamicindexed fp0[2][2] = {ft0, ft1}
dcl_thread_group 8, 1, 1
ishl r0.x, vThreadIDInGroup.x, l(4)
mov r1.xyzw, l(0, 0, 0, 0)
mov r2.x, l(0)
loop
  ige r2.y, r2.x, l(4)
  breakc_nz r2.y
  ishl r3.x, r2.x, l(2)
  ld_raw r2.z, r3.x, t0.xxxx
  and r2.z, r2.z, l(1)
  fcall fp0[r2.z + 0][1]
  iadd r2.x, r2.x, l(1)
endloop
store_raw u0.xyzw, r0.x, r1.xyzw
ret
label fb0
iadd r1.x, r1.x, l(1)
ret
label fb1
iadd r1.y, r1.y, r2.x
ret
label fb2
iadd r1.z, r1.z, l(100)
ret
label fb3
iadd r1.w, r1.w, vThreadIDInGroup.x
ret
