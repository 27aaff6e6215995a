ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_structured t1, 32
dcl_resource_raw t0
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_input_ps constant v0.xyzw
dcl_output o1.xyzw
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(-4, -1, -2, 4), cb0[0].xyzw
imad r1.xyzw, r9.xxxx, l(2, 2, 2, 2), cb0[1].xyzw
imad r2.xyzw, r9.xxxx, l(16, 16, 16, 16), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
mov r5.yw, l(0x80000000, 0.0, 0x7F800000, 1.0)
ge r8.xyzw, l(0.3, 100.0, 0xFF800000, 7.25), r5.yxwy
and r7.xyz, r8.xyzw, r6.xxwx
ilt r8.w, r2.z, l(3)
if_nz r8.w
  mad r20.xyzw, r4.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
  sample_l_aoffimmi(7,4,0) r6.xyzw, r20.xyxx, t4.xyzw, s0, r5.x
else
  sample_b_aoffimmi(0,3,0) r4.xzw, r20.xyzx, t5.xyzw, s0, l(0.5)
  movc r5.yz, r1.yyww, r6.xxxx, l(2.0, 100.0, -1.0, 0.25)
endif
and r8.x, r2.y, l(7)
switch r8.x
case l(1)
  mov r11.x, l(0)
  loop
    uge r11.z, r11.x, l(6)
    breakc_nz r11.z
    and r8.w, r1.z, l(3)
    if_z r8.w
      and r8.w, r0.z, l(4)
      if_z r8.w
        mad r5.xw, |r6.xyzw|, r4.xyzy, r4.xyzy
      endif
    endif
    ld_raw_s r0.zw, r9.w, r8.w, t0.xyzw
    check_access_mapped r1.z, r9.w
    iadd r11.x, r11.x, l(1)
  endloop
  deriv_rtx_fine r5.xz, -|cb1[1].xyzw|
  ult r6.xyzw, cb1[3].wwyz, r7.yzzw
  break
case l(3)
  min r5.xyzw, r7.yzxx, r6.xyzw
  sample_l_indexable(texture2d)(float,float,float,float) r6.xy, r20.xyxx, t4.xyzw, s0, r6.w
endswitch
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw