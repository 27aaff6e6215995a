gs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_temps 21; dcl_indexableTemp x0[4], 4
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(3, 18, 5, 18), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(-1, -1, -1, -1), cb0[3].xyzw
mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw
and r8.w, cb0[7].w, l(3)
if_nz r8.w
  and r8.x, r2.w, l(7)
  switch r8.x
  case l(7)
    umul null, r4.yzw, r4.xyzw, r5.wxzw
  endswitch
  if_nz r8.w
    mul r6.yzw, r7.yxxw, l(0.0, 0.0, 0.0, 0.0)
    if_z r8.w
    endif
    ilt r8.w, r0.y, l(7)
    if_z r8.w
      round_z r8.xyzw, r5.xyzw
      ftou r7.xy, r8.xyzw
      if_z r8.w
        mul r6.xyzw, -r7.yyyy, r4.yyyy
        umin r1.xw, r1.xyzw, r3.wyyw
      endif
      switch r8.x
        if_z r8.w
        endif
      default
        ld_raw r2.w, r8.w, t0.xyzw
        sample_d_indexable(texturecube)(float,float,float,float) r4.xz, r20.xyzx, t7.xyzw, s0, r7.xyzx, r7.xyzx
        ishr r1.zw, cb0[4].xxxx, r3.zwyx
        and r8.y, r2.w, l(3)
        mov r0.xyzw, cb0[r8.y + 2].xywy
        uge r3.yz, r0.zxxx, r3.yxyx
        mad r6.yw, r4.xyzw, -r6.xyzw, cb1[5].wxyw
        ibfe r1.y, r1.xyzw, r3.xyzw, cb0[0].wwww
        mov o7.xyzw, r3.xyzw
        mov o0.xyzw, r4.xyzw
        mov o1.xyzw, r5.xyzw
        mov o3.xyzw, r7.xyzw
        emit_stream m0
        mul r5.xyzw, r6.xyzw, l(1.0, 1.0, 1.0, 1.0)
      endswitch
    endif
  endif
endif
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov r14.x, l(0)
and r14.y, cb0[4].y, l(5)
loop
  uge r14.z, r14.x, r14.y
  breakc_nz r14.z
endloop
