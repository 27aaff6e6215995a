ps_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_raw t0
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture2dmsarray(4) (float,float,float,float) t10
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s1, mode_comparison
dcl_input_ps constant v0.xyzw
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps_sgv constant v5.x, is_front_face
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
imad r0.xyzw, r9.xxxx, l(11, 0, 8, 1), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(-3, 2, 11, 11), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0xFFFF, 0, 5, 5), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(18, 18, 18, 18), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
mad r6.xyzw, v1.xyzw, r7.wzyx, r6.xyzw
mad r7.xyzw, v3.xyxy, l(0.25, 0.5, 0.125, 1.0), v2.xyxy
and r8.x, v5.x, l(6); xor r2.w, r2.w, r8.x
mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw
mad r20.xyzw, r6.wwww, l(0.03125, 0.0625, 1.0, 2.0), l(0.015625)
sample_cl_s r6.x, null, r20.xyxx, t3.xyzw, s0, l(2.0)
ftou r4.xyzw, r4.xxyx
mad r20.xyzw, r4.yyyz, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
sample_d_aoffimmi(-4,6,0) r7.yz, r20.xyzx, t5.xyzw, s0, r7.xyxx, r7.xyxx
and r8.w, r2.z, l(252)
ld_raw r0.x, r8.w, t0.wzzw
mov r10.x, l(0)
and r10.y, cb0[6].w, l(1)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  mov r2.xyz, cb0[r10.x + 1].xyzw
  ilt r8.w, cb0[7].x, l(1)
  if_nz r8.w
    mad r20.xyzw, r5.xyzw, l(0.1), l(0.3, 0.2, 0.6, 0.7)
    sample_cl_s r5.zw, null, r20.xxxx, t2.xyzw, s0, l(2.0)
    ilt r8.w, r1.x, l(5)
    discard_nz r8.w
    umax r8.xyzw, r1.wzwy, l(2)
    imin r1.xyzw, r8.xyzw, l(189)
    and r8.xyzw, cb0[0].xywz, l(15, 7, 1, 0)
    and r9.y, r0.w, l(3)
    ldms r4.x, r8.xyzw, t10.wxyw, r9.y
    ishl r0.xyzw, r1.wyyx, cb0[1].xyzw
    ieq r4.xw, cb1[0].wwxw, r7.zwwx
    and r8.w, r1.x, l(3)
    iadd r0.z, icb[r8.w + 0].xyzw, r2.zwzz
    break
  endif
  f32tof16 r7.yzw, |r7.wxxx|
  mad r20.xyzw, r7.zwyy, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  sample_d_indexable(texture2darray)(float,float,float,float) r6.xzw, r20.xyzx, t5.xyzw, s0, r6.xyxx, r6.xyxx
  ilt r8.w, r2.w, l(1)
  breakc_z r8.w
  ilt r1.yw, r2.xwxy, cb0[3].xyzw
  ult r0.x, cb0[1].xxzw, r2.xyzw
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
mov r14.x, l(0)
loop
  uge r14.z, r14.x, l(1)
  breakc_nz r14.z
  bufinfo r0.x, t0.x
  uge r8.w, r0.w, l(6)
  if_nz r8.w
    round_z r4.xyzw, r6.xyzw
    mov r4.xyzw, l(0x80000000, 0.0, 0x7F800000, 1.0)
    movc r7.y, r2.xyzw, r5.xyxx, |cb1[4].yyyy|
    swapc r3.zw, r1.xyzw, l(3, 2, 32, 6), r1.xyzw, r3.xyzw
    mov r8.xy, l(8, 3, 0, 0)
    umin r8.x, r8.x, r8.y
    and r8.x, r8.x, l(7)
    mov r0.zw, cb0[r8.x + 0].xxxy
  endif
  ishl r0.zw, r2.yzxw, r0.wzzz
  deriv_rty_fine r5.z, r6.xyzw
  iadd r14.x, r14.x, l(1)
endloop
deriv_rty r4.xyzw, r4.xwxy
ilt r8.w, r0.x, l(1)
retc_z r8.w
mad r20.xyzw, r6.xyzw, l(0.0625, 0.125, 0.25, 0.5), l(-0.5, 0.1, 0.5, 1.5)
and r8.xy, r0.ywzy, l(7, 7, 0, 0)
iadd r8.xy, r8.xyxx, l(-4, -4, 0, 0)
gather4_po_c r6.xyzw, r20.xyxx, r8.xyxx, t4.xyzw, s1.x, r4.x
ne r8.xyzw, -|r5.zyzx|, -r7.xyzw
and r4.xyzw, r8.xyzw, r6.wyww
or r1.x, r0.wxzw, r3.xyzw
iadd r3.xz, r1.ywzx, r3.xyzw
or r2.xyz, r0.wxzw, r3.xyzw
sincos null, r7.w, r6.xwzx
ret
