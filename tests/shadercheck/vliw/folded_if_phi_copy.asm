gs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
imad r9.x, vGSInstanceID, l(16), vPrim
imad r0.xyzw, r9.xxxx, l(0x7FFFFFFF, 12, 31, 0x80000000), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
itof r6.xyzw, r8.xyzw
mov r10.x, l(0)
and r10.y, cb0[7].y, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    if_nz r8.w
      and r8.w, r0.w, l(3)
      if_z r8.w
        ld r5.z, r8.xyzw, t4.wwzy
      endif
    endif
    ult r6.yz, r5.xyzw, r5.wzzw
    firstbit_shi r0.w, l(-3, 0, 0x80000000, 10)
    uge r11.z, r11.x, l(3)
    breakc_nz r11.z
    mov o2.xyzw, r6.xyzw
    if_nz r8.w
    endif
  endloop
  if_z r8.w
  endif
  iadd r10.x, r10.x, l(1)
endloop
