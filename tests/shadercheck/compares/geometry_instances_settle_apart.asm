gs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v[1][0].xyzw
dcl_input vPrim
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_maxout 1
dcl_gsinstances 2
dcl_input vGSInstanceID
dcl_temps 3
mov o0.xyzw, v[0][0].xyzw
mov o1.xyzw, l(0, 0, 0, 0)
// One primitive of each instance compares 1/3 with a float two steps above the nearest, which the reciprocal's
// tolerance leaves on either side: instance 0 as r0.x >= t, instance 1 as t >= r0.x.
and r2.z, vPrim, l(63)
if_z r2.z
  rcp r0.x, l(3.0)
  movc r1.x, vGSInstanceID.x, l(0x3eaaaaad), r0.x
  movc r1.y, vGSInstanceID.x, r0.x, l(0x3eaaaaad)
  ge r2.x, r1.x, r1.y
  mov o1.x, r2.x
endif
emit
ret
