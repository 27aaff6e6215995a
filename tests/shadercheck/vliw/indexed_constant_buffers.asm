vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed
dcl_constantbuffer cb1[4], immediateIndexed
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
and r0.x, v2.x, l(1)
mov o1.xyzw, cb[r0.x + 0][1].xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
