gs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_raw t0
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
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
dcl_maxout 4
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(12, 8, 4, 8), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(0, 2, 0x80000000, 19), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(0, 31, 6, 0x7FFFFFFF), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(17, 17, 17, 17), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
uge r8.w, r0.x, l(6)
if_z r8.w
  udiv null, r2.zw, r2.xyzw, r3.xyxz
else
  mad r20.xyzw, r6.xyzw, l(0.03125, 0.0625, 1.0, 2.0), l(0.3, 0.2, 0.6, 0.7)
  sample_d_cl_s r5.xz, null, r20.xyzx, t5.xyzw, s0, r7.xyxx, r7.xyxx, l(1.0)
  call l0
  call l0
endif
mov o5.xyzw, r1.xyzw
mov o6.xyzw, r2.xyzw
mov o1.xyzw, r5.xyzw
mov o3.xyzw, r7.xyzw
emit_then_cut
ret
label l0
and r14.x, r0.x, l(3)
loop
  breakc_z r14.x; iadd r14.x, r14.x, l(-1)
  dp4 r4.xyz, r7.yyyy, cb1[5].zywx
  ige r1.yw, r0.zzxx, cb0[5].wzxw
endloop
ine r7.yzw, cb1[6].wxxy, -r4.xyzw
ret
