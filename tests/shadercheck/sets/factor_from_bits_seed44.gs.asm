gs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texturecube (float,float,float,float) t7
dcl_input v[3][4].xyzw; dcl_input v[3][1].xyzw; dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 4
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(-1, 0x7FFFFFFF, -1, 6), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0x80000000, -4, -1, 18), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-4, -4, -4, -4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r0.xyzw, r0.xyzw, v[r8.x + 0][4].xyzw
mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw
mul r5.yw, r7.zyzw, l(1.0, 1.0, 1.0, 1.0)
and r8.w, r3.z, l(2)
if_z r8.w
  iadd r0.yz, l(-3, -3, -3, -3), r1.zzzz
else
  imax r0.yz, r0.xxww, r0.zyyy
endif
mad r6.xyzw, r6.zzzz, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
bfrev r2.zw, r0.wzwy
ishr r8.xyzw, r3.wyyx, l(0, 2, 20, 28)
itof r4.x, r8.xyzw
mad r20.xyzw, r7.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
sample_d_cl_s r5.yz, null, r20.xyzx, t6.xyzw, s0, r4.xyzx, r4.xyzx, l(1.0)
f32tof16 r5.xyzw, r4.xyzw
and r8.z, r3.z, l(3)
mov x0[r8.z + 0].yz, r1.zwzw
and r8.w, r3.y, l(3)
if_z r8.w
  ilt r8.w, r1.z, l(3)
  if_nz r8.w
    add r7.zw, r4.xyzw, r7.xyzw
    mov r12.x, l(0)
    and r12.y, cb0[3].x, l(6)
    loop
      uge r12.z, r12.x, r12.y
      breakc_nz r12.z
      ishl r8.z, r12.x, l(4)
      ld_raw r0.z, r8.z, t0.xzxw
      iadd r2.yw, r2.xyzw, -r1.yxyx
      bfi r2.xyzw, r2.wyyy, r3.xyzw, r3.xyzw, r3.xxyz
      and r8.w, r2.x, l(3)
      mov r0.xw, cb0[r8.w + 0].ywxy
      mad r20.xyzw, r6.yzyz, l(0.1), l(0.3, 0.2, 0.6, 0.7)
      sample_d r5.zw, r20.xyzx, t7.xyzw, s0, r6.xyzx, r6.xyzx
      ilt r3.xzw, r0.xywx, r3.wwyx
      and r8.y, r2.x, l(3)
      mov r2.xyzw, cb0[r8.y + 0].xyzw
      and r8.z, r1.y, l(3)
      iadd r0.w, icb[r8.z + 0].xyzw, r0.zwxz
      eq r5.zw, r7.xyzw, r4.wwyz
      and r8.w, r0.z, l(1)
      if_nz r8.w
        eq r6.yw, r7.xyzw, r4.wwyz
      endif
      iadd r12.x, r12.x, l(1)
    endloop
    umax r8.xyw, cb0[0].xyzw, l(1)
    imin r1.xyw, r8.xyzw, l(126)
    and r8.x, r0.x, l(1)
    mov r2.xzw, x0[r8.x + 2].yzzw
  else
    and r8.w, r2.x, l(3)
    iadd r0.xz, icb[r8.w + 0].xxyw, r0.zxyz
    and r8.x, r2.z, l(3)
    mov x0[r8.x + 0].xyzw, r2.xxzz
    mov o4.xyzw, r0.xyzw
    mov o5.xyzw, r1.xyzw
    mov o6.xyzw, r2.xyzw
    mov o7.xyzw, r3.xyzw
    mov o0.xyzw, r4.xyzw
    mov o1.xyzw, r5.xyzw
    mov o2.xyzw, r6.xyzw
    mov o3.xyzw, r7.xyzw
    emit
    add r7.xyzw, r7.yxyz, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
    imad r2.zw, r0.ywzx, l(8, 31, 19, 15), r1.yyyy
    ilt r8.w, r1.w, l(3)
    if_nz r8.w
      add r6.xyzw, r4.wyyw, r5.xyzw
    else
      add r7.y, r4.wyyw, r5.xyzw
    endif
  endif
  bfi r2.z, cb0[7].xzwy, r2.wwyw, r1.xyzw, r2.xzzz
  mov r8.xy, l(2, 99, 0, 0)
  umin r8.x, r8.x, r8.y
  ishl r8.y, r8.y, l(1)
  imul null, r8.y, r8.y, r8.x
  ishl r8.y, r8.y, l(2)
  iadd r2.yzw, r3.xyzw, r8.xyxy
  exp r7.xyzw, r4.wwww
  mul r6.yw, r4.xyzw, r4.ywxy
  mul r7.xyw, r4.xyzw, r4.ywxy
  udiv null, r2.xyz, l(19, 5, -4, 16), l(2)
  umin r0.xz, r2.zzzx, cb0[3].xyzw
  mul r8.xy, r6.xyzw, r5.xyzw
  add r7.xy, r8.xyzw, l(0.3, 3.0, 0.0, 0.5)
  ige r0.y, r0.xyzw, r3.wzwy
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
emit
ret
