ds_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1d (float,float,float,float) t2
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_structured t1, 32
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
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
iadd r2.xyzw, r2.xyzw, vicp[2][0].xyzw
imad r3.zw, l(3, 3, 3, 3), cb0[5].xyzw, cb0[3].xyzw
and r8.w, cb0[7].w, l(5)
ld_raw r3.xyz, r8.w, t0.xyzw
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(5)
  breakc_nz r10.z
  loop
    loop
      if_z r8.w
        and r6.xw, r8.xyzw, r5.xyzw
      else
        uge r8.w, cb0[7].z, l(7)
        if_z r8.w
        mov o6.xyzw, r2.xyzw
        mov o7.xyzw, r3.xyzw
        mov o0.xyzw, r4.xyzw
        mov o1.xyzw, r5.xyzw
        mov o2.xyzw, r6.xyzw
        mov o3.xyzw, r7.xyzw
        ret
        endif
        if_z r8.w
          ftou r7.yzw, l(0x80000000, 0.3, -4.0, -4.0)
          xor r4.y, r4.xyzw, r6.xyzw
          break
        endif
        resinfo_rcpFloat r7.zw, l(0), t10.yyzy
        round_ne r5.xyzw, r4.xyzw
      endif
    endloop
  endloop
endloop
ret
