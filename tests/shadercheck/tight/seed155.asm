ps_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texturecubearray (float,float,float,float) t8
dcl_input_ps constant v0.xyzw
dcl_input_ps linear sample v1.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o5.xyzw
dcl_temps 21
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(0x12345678, 0x12345678, 0x12345678, 0x12345678), cb0[0].xyzw
imad r1.xyzw, r9.xxxx, l(-3, -3, -3, -3), cb0[1].xyzw
mov r2.xyzw, cb0[2].xyzw
mov r3.xyzw, cb0[3].xyzw
mov r4.xyzw, cb0[4].xyzw
mov r5.xyzw, l(0, 0, 0, 0)
mov r6.xyzw, l(0, 0, 0, 0)
mov r7.xyzw, v1.xyzw
mad r20.xyzw, v1.wzxy, l(0.03125, 0.0625, 1.0, 2.0), l(-0.5, 0.1, 0.5, 1.5)
and r8.w, r1.w, l(7)
switch r8.w
case l(1)
case l(2)
  ilt r8.w, r0.w, l(1)
  discard_z r8.w
  ge r8.xyzw, cb1[5].xyzw, l(-1.0, -1.0, -1.0, -1.0)
  and r5.w, r8.xyzw, r4.xyzw
  umin r1.xy, r2.xyzw, r3.yyyx
  sample_d r6.xw, r20.xyzw, t8.xyzw, s0, r7.xyzx, r7.xyzx
endswitch
mov o5.xyzw, r1.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
ret
