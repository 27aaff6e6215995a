ps_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_input_ps constant v0.xyzw
dcl_input_ps linear centroid v1.xyzw
dcl_input_ps linear noperspective v2.xy
dcl_input_ps_siv linear noperspective v3.xyzw, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(19, 14, 12, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1000, 8, 13, 15), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(17, 15, 8, 8), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(1000, 16, -4, 32), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
switch r8.x
case l(1)
  uge r8.w, r1.z, l(3)
  if_nz r8.w
    exp r7.yzw, |cb1[4].wwww|
    deriv_rtx r6.zw, |r4.xyzw|
    and r8.w, r0.y, l(3)
    mov r0.xw, cb0[r8.w + 1].xyzw
    mov r8.xz, -|r5.xyzw|
    add r4.xz, r8.xyzw, r4.xyzw
    break
  endif
  uge r8.w, r0.x, l(1)
  breakc_z r8.w
  udiv r3.yw, null, l(19, 7, 10, 16), r2.wzzy
  utof r7.yz, cb0[6].xwww
  if_nz r8.w
    mov r12.x, l(0)
    loop
      uge r12.z, r12.x, l(2)
      breakc_nz r12.z
      iadd r1.xyw, r1.zyxy, icb[r12.x + 0].xyzw
      mov r6.xyzw, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
      and r8.x, r1.y, l(7)
      switch r8.x
      case l(1)
        uge r8.w, cb0[7].x, l(4)
        if_z r8.w
          dp3 r7.xyzw, r4.xyzw, r4.xyzw
        endif
        ftou r4.z, r4.zzzz
        mov r8.xy, l(2, 92, 0, 0)
        ld r0.xz, r8.xyzw, t11.zxzy
      case l(6)
      case l(7)
        umin r3.xyzw, r2.wzyy, cb0[4].zwwx
        mad r20.xyzw, r6.zyyw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
        sample r6.xw, r20.xyxx, t3.xyzw, s0
        lt r7.yzw, r5.xyzw, l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)
      endswitch
      iadd r12.x, r12.x, l(1)
    endloop
    if_z r8.w
      and r8.xyzw, r1.xzzy, l(15, 1, 0, 0)
      ld r5.yw, r8.xyzw, t2.zzyx
    endif
    and r8.z, r3.y, l(3)
    iadd r0.yw, icb[r8.z + 0].wwyx, l(13, 13, 13, 13)
  endif
  and r8.x, r0.y, l(511)
  ld r1.xyw, r8.xxxx, t11.xyzw
  break
case l(2)
  mov r8.xyz, -|r5.wwwx|
  sample_b r4.xyz, r20.xyzx, t5.xyzw, s0, r4.y
  uge r8.w, r2.z, l(2)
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
  mov r0.zw, x0[r8.x + 0].xyzw
  and r8.xyzw, r3.xyzw, l(15, 7, 0, 1)
  ld r1.z, r8.xyzw, t12.wzxw
  if_nz r8.w
  endif
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw