gs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_sampler s0, mode_default
dcl_resource_structured t1, 32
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
dcl_maxout 7
dcl_temps 21; dcl_indexableTemp x0[4], 4
mov r9.x, vPrim
imad r0.xyzw, r9.xxxx, l(18, 4, 10, 0xFFFF), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(2, 12, -1, 4), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(14, -1, 0x12345678, 9), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(19, 19, 19, 19), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
and r8.x, r9.x, l(3)
umin r8.x, r8.x, l(2)
iadd r2.xyzw, r2.xyzw, v[r8.x + 0][0].xyzw
mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw
bfi r2.y, r1.xyzw, r1.wxwx, l(-1, -1, -1, -1), r0.xyzw
ieq r8.x, r3.wxyw, r1.xyxw
movc r3.x, r8.xyzw, cb0[3].xwyw, r1.xyzw
mov r10.x, l(0)
and r10.y, cb0[7].z, l(6)
loop
  uge r10.z, r10.x, r10.y
  breakc_nz r10.z
  and r8.w, r3.z, l(2)
  if_z r8.w
    and r8.y, r0.w, l(1)
    mov r2.yzw, x0[r8.y + 1].yxww
    mad r20.xyzw, r7.xzzz, l(0.0625, 0.125, 0.25, 0.5), l(0.015625)
    sample_d_aoffimmi(-6,-1,0) r4.yw, r20.xyxx, t4.xyzw, s0, r7.xyxx, r7.xyxx
    ieq r2.xyz, r1.xxyy, r0.wyzw
    ilt r8.w, r2.x, l(6)
    if_z r8.w
      ieq r3.yz, r0.wyzw, r0.wyzw
    endif
    and r8.z, r1.y, l(31)
    ld_structured r2.xz, r8.z, l(0), t1.wyzx
    and r1.xzw, cb0[7].xwxy, r0.xyzw
    udiv r3.x, null, r0.yzwx, l(1, 1, 1, 1)
    break
  endif
  and r8.z, r2.w, l(1)
  mov r3.xyz, x0[r8.z + 2].xyzw
  umad r5.yzw, r5.xyzw, r5.xwzy, r6.xyzw
  eq r8.xyzw, r5.zyyy, r4.xxxx
  and r5.y, r8.xyzw, r6.zxyz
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
emit
ret
