ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r2.xyzw, r9.xxxx, l(12, -2, 14, 1000), cb0[2].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(6)
  breakc_nz r10.z
  ilt r8.w, r2.x, l(2)
  if_nz r8.w
    if_z r8.w
      loop
      endloop
      if_z r8.w
      endif
    endif
  endif
  and r8.x, r2.z, l(3)
  mov r3.yz, cb0[r8.x + 0].xyzw
  iadd r10.x, r10.x, l(1)
endloop
and r8.w, r3.z, l(5)
if_z r8.w
  loop
    check_access_mapped r0.w, r9.w
    uge r8.w, r3.w, l(3)
    if_z r8.w
      break
    endif
    breakc_nz r11.z
    mov r2.x, x0[r8.y + 2].yzyy
    mov x0[r8.x + 0].xyzw, r0.xzwy
  endloop
endif
mov o6.xyzw, r2.xyzw
