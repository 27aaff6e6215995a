ps_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input_ps constant v0.xyzw
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(8, 4, 3, 9), cb0[0].xyzw
imad r1.xyzw, r9.xxxx, l(18, 31, 0x80000000, 2), cb0[1].xyzw
and r8.w, r1.y, l(4)
if_z r8.w
  if_z r8.w
  endif
  loop
    if_z r8.w
      and r13.x, r0.w, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
      endloop
      loop
        uge r13.z, r13.x, l(6)
        breakc_nz r13.z
        iadd r13.x, r13.x, l(1)
      endloop
      if_nz r8.w
      endif
      break
    endif
    if_nz r8.w
      mov r13.x, l(0)
      loop
        uge r13.z, r13.x, l(3)
        breakc_nz r13.z
        iadd r13.x, r13.x, l(1)
      endloop
      if_nz r8.w
      endif
      if_nz r8.w
        uge r8.w, r1.y, l(1)
        if_nz r8.w
          if_z r8.w
          endif
        endif
        if_z r8.w
        endif
      ret
      endif
    endif
    iadd r2.xz, r1.wyyy, r8.xyzw
  endloop
endif