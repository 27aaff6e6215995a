gs_4_0
dcl_input v[3][0].xyzw
dcl_input v[3][1].xyzw
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xy
dcl_maxout 4
dcl_temps 2
mov r0.x, l(0)
loop
  ige r0.y, r0.x, l(6)
  breakc_nz r0.y
  itof r1.x, r0.x
  mad o0.xyzw, v[0][0].xyzw, r1.xxxx, v[1][0].xyzw
  add o1.xyzw, v[2][1].xyzw, r1.xxxx
  and r0.z, r0.x, l(1)
  if_nz r0.z
    mov o2.xy, r1.xx
  else
    mov o2.xy, v[1][1].yx
  endif
  emit
  ieq r0.w, r0.x, l(2)
  if_nz r0.w
    cut
  endif
  iadd r0.x, r0.x, l(1)
endloop
