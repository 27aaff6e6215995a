ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_input_ps constant v0.xyzw
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_sgv constant v4.x, primitive_id
dcl_input_ps_sgv constant v8.x, sampleIndex
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  mov r11.x, l(0)
  loop
    iadd r11.x, r11.x, l(1)
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(2)
      breakc_nz r12.z
      iadd r0.xw, l(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), icb[r12.x + 0].xyzw
      if_nz r8.w
      endif
      min r8.yw, -|r4.xyzw|, l(0.5)
      max r6.yw, r8.xyzw, l(-100.0)
      mov r13.x, l(0)
      loop
        uge r13.z, r13.x, l(5)
        breakc_nz r13.z
        ld_raw r0.x, r8.z, t0.xxxx
        if_nz r8.w
        endif
        iadd r13.x, r13.x, l(1)
      endloop
      iadd r12.x, r12.x, l(1)
    endloop
    uge r11.z, r11.x, l(2)
    breakc_nz r11.z
    f32tof16 r4.zw, |r4.xyzw|
    if_z r8.w
    endif
  endloop
  iadd r10.x, r10.x, l(1)
endloop
mov o0.xyzw, l(0,0,0,0)
mov o5.xyzw, l(0,0,0,0)
mov o6.xyzw, l(0,0,0,0)
mov o7.xyzw, l(0,0,0,0)
mov o4.xyzw, r0.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
ret
