ps_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_structured t1, 32
dcl_output o0.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o7.xyzw
dcl_temps 12; dcl_indexableTemp x0[4], 4
and r8.w, cb0[7].x, l(7)
mov r0.xyzw, x0[r8.w + 0].xyzw
if_z r8.w
  loop
    if_z r8.w
      and r1.yw, r3.wxzz, r3.xyzw
      deriv_rtx_coarse r4.x, r4.xyzw
      umul r7.xyzw, r4.yzw, r6.xxxx, r4.yxxx
      mad_sat r4.xzw, l(0.25, 7.25, 0.25, 0.3), r6.zzxy, r7.xyzw
      break
    endif
    breakc_nz r11.z
    if_z r8.w
      ld_structured r0.xyzw, r8.y, l(4), t1.zwzx
      imul null, r3.xyzw, r1.xyzw, r0.xxyx
      uge r8.w, r2.z, l(2)
      if_nz r8.w
        add_sat r6.xyzw, r4.yyyy, cb1[5].xyzw
        break
      endif
      break
    endif
  endloop
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
