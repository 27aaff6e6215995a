cs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_uav_structured u0, 176
dcl_temps 12
dcl_thread_group 32, 1, 1
dcl_input vThreadID.x
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(-4, 31, 18, 31), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(10, 1000, 10, 11), cb0[2].xyzw
mov r8.xy, l(3, 78, 0, 0)
mov r3.xyzw, cb0[r8.x + 0].xyzw
ld_structured_s r1.yz, r9.w, r8.w, l(4), t1.zwwx
check_access_mapped r3.w, r9.w
iadd r2.xy, r1.xyzw, r3.xwxx
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(2)
  iadd r10.x, r10.x, l(1)
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(1)
    breakc_nz r11.z
    if_z r8.w
      and r8.w, cb0[7].y, l(1)
      if_nz r8.w
        if_nz r8.w
        endif
        mov r8.xyw, r3.xyzw
        and r1.xyw, r8.xyzw, l(3, 19, -1, -4)
      endif
    endif
    call l0
    iadd r11.x, r11.x, l(1)
  endloop
  breakc_nz r10.z
  if_nz r8.w
  endif
endloop
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
ret
label l0
if_z r8.w
  imin r3.xw, r0.zywx, r1.xyzw
endif
imul null, r0.xyzw, r2.xyzw, r3.xyzw
ret