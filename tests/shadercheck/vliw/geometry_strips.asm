gs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[2], immediateIndexed
dcl_input v[1][0].xyzw
dcl_input v[1][2].xyzw
dcl_input vPrim
dcl_input vGSInstanceID
dcl_inputprimitive point
dcl_outputtopology linestrip
dcl_output o0.xyzw
dcl_output_siv o1.xyzw, position
dcl_output o2.xy
dcl_maxout 6
dcl_gsinstances 2
dcl_temps 3
mov r0.x, l(0)
loop
  uge r0.y, r0.x, l(5)
  breakc_nz r0.y
  itof r1.x, r0.x
  mad o1.xyzw, r1.xxxx, cb0[0].xyzw, v[0][0].xyzw
  iadd r2.x, vPrim, r0.x
  and r2.y, r2.x, l(3)
  mov o0.xyzw, v[0][2].wzyx
  utof o2.x, vGSInstanceID
  utof o2.y, r2.x
  emit
  ieq r2.z, r2.y, l(2)
  if_nz r2.z
    cut
  endif
  iadd r0.x, r0.x, l(1)
endloop
ret
