cs_4_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 32
dcl_temps 13
dcl_thread_group 32, 1, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.y, l(32), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(-2, 3, 15, 0x80000000), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r3.xyzw, r9.xxxx, l(1000, 15, 4, -4), cb0[3].xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(3)
  breakc_nz r10.z
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    uge r11.z, r11.x, l(4)
    breakc_nz r11.z
    if_nz r8.w
    endif
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(5)
      breakc_nz r12.z
      and r8.w, cb0[7].x, l(7)
      if_nz r8.w
      endif
      if_z r8.w
      endif
      iadd r12.x, r12.x, l(1)
    endloop
  endloop
  if_z r8.w
    loop
    endloop
  else
    and r8.w, r3.w, l(2)
    if_nz r8.w
      umul r3.xyzw, r0.yw, l(0x80000000, 19, -4, 8), l(-4, 18, -1, 15)
      ilt r8.w, r0.w, l(6)
      if_z r8.w
        break
      endif
    endif
  endif
  iadd r10.x, r10.x, l(1)
endloop
store_structured u0.xyzw, vThreadIDInGroupFlattened, l(0), r3.xyzw
store_structured u0.xyzw, vThreadIDInGroupFlattened, l(16), r8.xyzw
ret
