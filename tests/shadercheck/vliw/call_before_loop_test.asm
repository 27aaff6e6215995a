ds_5_0
dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_resource_texture3d (float,float,float,float) t6
dcl_resource_structured t1, 32
dcl_resource_texturecube (float,float,float,float) t7
dcl_sampler s1, mode_comparison
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw; dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vicp[1][0].x
imad r0.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
imad r1.xyzw, r9.xxxx, l(0x80000000, 31, 0, 0x7FFFFFFF), cb0[1].xyzw
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[2].xyzw
imad r3.xyzw, r9.xxxx, l(9, 0x7FFFFFFF, 11, 8), cb0[3].xyzw
and r10.x, r1.w, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  if_nz r8.w
    mov r12.x, l(0)
    loop
      iadd r12.x, r12.x, l(1)
      and r13.x, r3.y, l(3)
      loop
        breakc_z r13.x; iadd r13.x, r13.x, l(-1)
        if_z r8.w
        endif
      endloop
      callc_nz r8.w, l0
      uge r12.z, r12.x, l(1)
      breakc_nz r12.z
      iadd r5.zw, r5.zzzw, l(0, 0, 1, 1)
    endloop
  endif
  if_nz r8.w
  endif
  callc_z r8.w, l0
endloop
mov o1.xyzw, r5.xyzw
ret
label l0
mov r14.x, l(0)
and r14.y, cb0[7].y, l(6)
loop
  uge r14.z, r14.x, r14.y
  breakc_nz r14.z
  if_nz r8.w
  endif
  iadd r14.x, r14.x, l(1)
endloop
and r8.x, r2.y, l(1)
ret
