ps_4_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texturecube (float,float,float,float) t7
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_input_ps constant v0.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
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
imad r0.xyzw, r9.xxxx, l(1, 1, 1, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-4, -1, 18, 0x80000000), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0x12345678, 2, -1, 12), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(14, 5, -3, 9), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
mov r10.x, l(0)
loop
  iadd r10.x, r10.x, l(1)
  itof r6.xyw, l(1, 0x7FFFFFFF, 6, -4)
  imax r8.xyw, r2.xyzw, l(0)
  imin r3.xyw, r8.xyzw, l(150)
  mov r3.xyzw, icb[1].zwxw
  itof r4.yz, r5.xyzw
  uge r8.w, cb0[7].x, l(6)
  breakc_z r8.w
  ilt r8.w, cb0[7].x, l(4)
  if_z r8.w
    ishl r1.yw, r3.xzwz, r3.wzxy
  else
    ishl r2.xzw, r3.xzwz, r3.wzxy
  endif
  uge r10.z, r10.x, l(1)
  breakc_nz r10.z
  utof r7.xw, r5.yxyy
  and r8.w, r2.w, l(7)
  if_nz r8.w
    uge r8.w, cb0[7].x, l(7)
    if_z r8.w
      ineg r8.xyzw, r0.yxxw
      iadd r3.xyzw, r0.xyzw, r8.xyzw
      uge r8.w, r2.x, l(7)
      if_z r8.w
        mov r6.x, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
        round_ne r4.x, r4.ywxw
        mad r20.xyzw, r5.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
        sample_l r7.x, r20.xyzx, t6.xyzw, s0, l(0.0)
        and r8.xyzw, r3.xyzw, l(15, 7, 1, 0)
        ld_aoffimmi(-7,2,0) r6.yw, r8.xyzw, t4.wwww
        round_ni r8.xzw, -r7.wwxy
        ftou r7.xzw, r8.xyzw
        and r8.z, r3.y, l(1)
        mov r3.z, x0[r8.z + 2].wwww
        and r8.w, r2.w, l(4)
        if_nz r8.w
          mul r6.y, r4.xyzw, r4.xzww
        else
          mul r7.xyz, r4.xzww, r4.xzww
        endif
        ftou r5.y, l(0.0, 0.0, 0.0, 0.0)
        movc r6.xyz, r3.xxxx, l(2.0, 0.3, 0.25, -4.0), -r7.ywwy
        sincos r6.xy, r7.xy, r7.xyzw
      endif
      and r8.w, r2.z, l(6)
      discard_nz r8.w
      mul r8.xyzw, r4.xyzw, -r5.xyzw
      add r4.xyzw, r8.xyzw, l(0.0, 7.25, 0x7F800000, 0x7F7FFFFF)
      mov r2.z, icb[2].wxww
      and r8.z, r1.z, l(3)
      iadd r2.yz, icb[r8.z + 0].xyzw, l(0, 16, 15, 0xFFFF)
      mad r20.xyzw, r7.ywxy, l(0.1), l(0.3, 0.2, 0.6, 0.7)
      sample_l r5.xyw, r20.xyzx, t7.xyzw, s0, l(0.0)
      imax r0.xyzw, l(0x7FFFFFFF, 0x12345678, 1000, 4), r3.xzyw
      break
    endif
    uge r8.w, r3.z, l(3)
    breakc_nz r8.w
    movc r5.x, r2.wwwx, l(-4.0, 7.25, 1.0, 0x80000000), |r5.zyyw|
    iadd r2.y, cb0[1].yyyy, r2.xyzw
    ilt r8.w, r3.z, l(5)
    discard_nz r8.w
    and r8.w, r0.z, l(6)
    if_z r8.w
      lt r6.xyz, r4.xyzw, r5.xyzw
    else
      lt r7.zw, r4.xyzw, r5.xyzw
    endif
    ilt r8.w, cb0[7].w, l(3)
    breakc_z r8.w
    add r4.xyzw, r6.wxwy, r6.wxwy
    iadd r5.xyzw, cb1[3].zwwx, r5.xyzw
    add r5.yz, r7.xyzw, r6.wxwy
    break
  endif
  umin r3.xzw, cb0[4].zzxw, r3.xyzw
  and r8.w, r1.y, l(1)
  if_z r8.w
    mov r8.xy, l(3, 31, 0, 0)
    umin r8.x, r8.x, r8.y
    umin r8.x, r8.x, r8.y
    ult r8.z, r8.x, r8.y
    movc r0.xyzw, r8.zzzz, cb0[7].zwzx, r3.xyzw
    movc r4.xy, r3.xyzw, r4.xxww, r4.xxww
    max r4.yzw, r4.zwwz, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
    and r8.xyzw, r2.wzzy, l(15, 7, 1, 0)
    ld r4.y, r8.xyzw, t4.xyzw
    mov r3.xyzw, icb[2].yxzy
    add r4.yz, -r5.zzzz, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    dp3 r5.xyzw, r4.wxxw, r4.xyzw
    break
  endif
  itof r7.xzw, cb1[4].ywxw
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
div_sat r6.xz, -r7.ywyx, l(1.0, 2.0, 0.3, -4.0)
mov r2.xyw, cb0[5].yxyw
mov r14.x, l(0)
and r14.y, cb0[3].w, l(3)
loop
  uge r14.z, r14.x, r14.y
  breakc_nz r14.z
  mov r2.w, cb0[r14.x + 1].xyzy
  and r15.x, cb0[6].x, l(3)
  loop
    breakc_z r15.x; iadd r15.x, r15.x, l(-1)
    mul r4.xyzw, r4.xzzw, l(0.0, 0.0, 0.0, 0.0)
    iadd r0.xyzw, cb0[7].xyzw, r3.xxxx
    mov r6.xy, l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)
    min r4.xyzw, -r4.wyww, r4.yywx
    and r8.x, r3.z, l(3)
    mov r2.xyw, cb0[r8.x + 4].wzxw
    and r8.z, r1.z, l(3)
    mov r0.x, cb0[r8.z + 2].yzzx
    and r8.x, r1.x, l(3)
    iadd r2.xz, icb[r8.x + 0].xyzw, l(13, 17, 6, -3)
  endloop
  and r8.xyzw, r2.zxzw, l(15, 1, 0, 0)
  ld r4.w, r8.xyzw, t2.xyzw
  ieq r4.yzw, r4.yyyw, r7.xwxy
  dp4 r5.y, r7.xyzw, r7.xyzw
  and r8.y, r3.y, l(511)
  ld r0.yzw, r8.yyyy, t11.zzzz
  ishl r8.w, r1.yxww, l(7)
  ishr r3.w, r8.xyzw, l(10)
  iadd r14.x, r14.x, l(1)
endloop
dp2 r4.yzw, r7.xyzw, l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)
imul r0.xzw, r1.xzw, r2.zzzy, r1.zzzz
ilt r8.yzw, r2.xyzw, r3.xyzw
movc r2.yzw, r8.xyzw, r3.xyzw, r3.xyzw
ret
