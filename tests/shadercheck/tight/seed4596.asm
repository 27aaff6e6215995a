ps_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture1d (float,float,float,float) t2
dcl_input_ps constant v0.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear noperspective sample v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_siv linear v9.xy, clip_distance; dcl_input_ps_siv linear v9.z, cull_distance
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
imad r0.xyzw, r9.xxxx, l(10, 7, 17, -3), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(5, 5, 5, 5), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
imad r2.xw, r1.xyzw, r3.xxww, r3.zzww
ige r8.w, r0.zwyx, r2.ywww
and r0.w, r8.xyzw, l(1, 1, 1, 1)
imax r1.xw, r0.xyzw, r3.zyww
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  round_ni r8.xyzw, l(0.25, 1.0, 0.5, -1.0)
  ftou r4.yzw, r8.xyzw
  ine r7.xzw, r6.xyzw, r7.xyzw
  and r8.w, cb0[7].y, l(5)
  if_nz r8.w
    and r8.w, r1.x, l(2)
    breakc_nz r8.w
    and r8.x, r3.z, l(3)
    mov r0.xy, cb0[r8.x + 0].wxyx
    and r8.x, r3.x, l(7)
    switch r8.x
    case l(0)
    case l(1)
      ftoi r7.z, r5.zzxw
      round_pi r8.y, cb1[7].xyzw
      ftoi r7.y, r8.xyzw
      mul r5.xyzw, r5.wyyx, l(1.0, 1.0, 1.0, 1.0)
      umul r2.x, r3.xw, r1.xwyx, l(12, 12, 12, 12)
      mad r20.xyzw, r5.ywwz, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
      sample_l r5.xw, r20.xyzx, t6.xyzw, s0, l(0.0)
      umad r1.xw, r2.zyxx, r3.xyzw, r1.ywzx
      mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
      sample r5.x, r20.xyzx, t7.xyzw, s0
      and r8.xyzw, l(2, 0, 31, 10), l(15, 7, 1, 0)
      ld r6.xzw, r8.xyzw, t4.xyzw
      resinfo r6.xy, l(1), t4.xyzw
      break
    case l(5)
      imul null, r0.yz, r0.xxwy, r3.xyzw
      resinfo_uint r2.xyzw, l(3), t12.xyzw
      and r8.x, r0.z, l(511)
      ld r3.xw, r8.xxxx, t11.xwwx
      break
    endswitch
    ige r2.zw, r0.zxwz, r2.xyzw
  else
    ishr r8.xyzw, r2.wwzw, l(0, 2, 20, 28)
    itof r6.yz, r8.wzzz
    umul r0.xw, null, r0.wwww, r1.xyzw
    mad r20.xyzw, r5.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
    sample_l r4.xyw, r20.xyzw, t8.xyzw, s0, l(0.0)
    mov r5.xyz, r7.xyzw
    movc r1.xyw, cb0[2].xyzw, r2.wzzz, r0.ywxz
  endif
  mad r4.xyzw, r6.ywyx, l(1.0, 1.0, 1.0, 1.0), l(0.0, 0.0, 0.0, 0.0)
  mov r8.xy, l(4, 3, 0, 0)
  xor r8.x, r8.x, l(5)
  ishl r8.y, r8.y, l(0)
  iadd r1.zw, r0.yxyw, r8.xyxy
  mad r20.xyzw, r6.xyzw, l(0.1), l(0.015625)
  sample_b_aoffimmi(-4,0,0) r5.xy, r20.xxxx, t2.xyzw, s0, l(0.5)
  umad r4.xw, r4.xyzw, r4.xyzw, r5.xyzw
  iadd r10.x, r10.x, l(1)
endloop
mov o4.xyzw, r0.xyzw
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o7.xyzw, r3.xyzw
mov o0.xyzw, r4.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
ret
label l0
min r8.xzw, |cb1[2].yyyy|, l(100.0)
max r7.xzw, r8.xyzw, l(-1.0)
ishr r8.xz, r3.wwxz, l(19)
and r2.xz, r8.xyzw, l(255)
mul r6.xyw, r6.xwzz, r4.zwyz
ret
