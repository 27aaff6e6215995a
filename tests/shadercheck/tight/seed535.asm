ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_input_ps constant v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(-2, 14, -1, 12), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(32, 8, -3, 8), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, 1, 11, 1), cb0[2].xyzw
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, -4, -4, -4), cb0[3].xyzw
firstbit_lo r7.xyzw, r4.xxzy
and r8.x, r3.y, l(7)
switch r8.x
case l(1)
case l(2)
  break
case l(3)
  mov r11.x, l(0)
  loop
    breakc_z r8.w
    uge r8.w, r0.z, l(1)
    discard_z r8.w
    if_nz r8.w
      if_z r8.w
        break
      endif
      if_z r8.w
      mov o4.xyzw, r0.xyzw
      mov o5.xyzw, r1.xyzw
      mov o6.xyzw, r2.xyzw
      mov o7.xyzw, r3.xyzw
      mov o0.xyzw, r4.xyzw
      mov o1.xyzw, r5.xyzw
      mov o2.xyzw, r6.xyzw
      mov o3.xyzw, r7.xyzw
      ret
      endif
      break
    endif
    uge r11.z, r11.x, l(2)
    breakc_nz r11.z
  endloop
  ld_structured r1.yz, r8.w, l(4), t1.xyzw
  ld_raw r0.yz, r8.x, t0.xyzw
  break
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret