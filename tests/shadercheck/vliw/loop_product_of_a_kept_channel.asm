gs_4_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_input v[2][0].xyzw; dcl_input v[2][1].xyzw; dcl_input vPrim
dcl_inputprimitive line
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o4.xyzw
dcl_output o7.xyzw
dcl_maxout 5
dcl_temps 11
mov r9.x, vPrim
mov r0.xyzw, cb1[0].xyzw
mov r2.xyzw, cb1[2].xyzw
mov r3.xyzw, cb1[3].xyzw
mov r8.xyzw, cb1[0].xyzw
mov r10.xyzw, l(3, 0, 0, 0)
imad r1.xyzw, r9.xxxx, l(0xFFFF, 5, 10, 0x80000000), cb0[1].xyzw
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
  if_nz r8.w
    imad r3.xyzw, r0.xyzw, cb0[1].yzww, r2.xyzw
  endif
  iadd r0.y, r0.yyyy, l(14, 0xFFFF, 14, 0)
endloop
mov o0.xyzw, v[0][0].xyzw
mov o4.xyzw, r0.xyzw
mov o7.xyzw, r3.xyzw
emit_then_cut
