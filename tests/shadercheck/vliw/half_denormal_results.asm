vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
and r0.x, v2.x, l(1)
movc r1.xyzw, r0.xxxx, l(0x34E00000, 0x33800000, 0x387FC000, 0xB4E00000), l(0x38800000, 0x33000000, 0x33C00000, 0x00000001)
f32tof16 o1.xyzw, r1.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
