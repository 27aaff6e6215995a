cs_5_0
dcl_uav_raw u0
dcl_temps 4
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 1, 1, 1
imul null, r0.xyz, vThreadIDInGroupFlattened.xxxx, l(3, 5, 7, 0)
mov r3.x, l(0)
loop
  uge r2.x, r3.x, l(5)
  breakc_nz r2.x
  ld_raw r0.yz, l(16), u0.xxyx
  iadd r3.x, r3.x, l(1)
endloop
store_raw u0.xyz, l(0), r0.xyzx
ret
