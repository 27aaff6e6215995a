gs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_structured t1, 32
dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw; dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_maxout 6
dcl_gsinstances 2; dcl_input vGSInstanceID
dcl_temps 21; dcl_indexableTemp x0[4], 4
imad r9.x, vGSInstanceID, l(16), vPrim
mov r1.xyzw, l(2, 5, 3, 8) // keep
mov r2.xyzw, l(3, 7, 6, 9) // keep
mov r3.xyzw, l(4, 9, 9, 10) // keep
mov r4.xyzw, l(5, 11, 12, 11) // keep
mov r5.xyzw, l(6, 13, 15, 12) // keep
mov r6.xyzw, l(7, 15, 18, 13) // keep
mov r7.xyzw, l(8, 17, 21, 14) // keep
mov r10.xyzw, l(11, 23, 30, 17) // keep
mov r11.xyzw, l(12, 25, 33, 18) // keep
mov r12.xyzw, l(13, 27, 36, 19) // keep
mov r13.xyzw, l(14, 29, 39, 20) // keep
mov r14.xyzw, l(15, 31, 42, 21) // keep
mov r20.xyzw, l(21, 43, 60, 27) // keep
imad r0.xyzw, r9.xxxx, l(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-2, -2, -2, -2), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(3, 5, -2, -3), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(11, -3, 12, -3), cb0[3].xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, v[r8.x + 0][0].xyzw
ishl r1.xyzw, r3.xyzw, r2.xyzw
sample_d_cl_s r5.yz, null, r20.xyxx, t3.xyzw, s0, r5.xxxx, r5.xxxx, l(1.0)
and r8.x, r1.x, l(7)
switch r8.x
case l(1)
  loop
    breakc_nz r11.z
    mov r2.xyzw, cb0[r8.x + 3].wyyw
    if_z r8.w
    else
      imax r0.zw, cb0[6].wwww, r2.wxzx
    endif
  endloop
  break
case l(5)
  ige r7.xyw, r5.xyzw, r4.wyyy
  if_z r8.w
  else
    eq r5.xyw, r7.xzxy, r6.yxzx
  endif
  break
endswitch
mov o1.xyzw, r5.xyzw
emit
ret
