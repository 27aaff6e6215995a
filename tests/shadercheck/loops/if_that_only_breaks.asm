cs_5_0
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 2
dcl_thread_group 64, 1, 1
mov r0.x, l(0)
loop
  uge r1.x, r0.x, vThreadID.x
  if_nz r1.x
    break
  else
  endif
  iadd r0.x, r0.x, l(1)
endloop
ishl r1.y, vThreadID.x, l(2)
store_raw u0.x, r1.y, r0.x
ret
