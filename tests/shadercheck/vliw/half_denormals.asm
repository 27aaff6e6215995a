vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 3
and r0.x, v2.x, l(1)
movc r1.xyzw, r0.xxxx, l(0x0001, 0x83FF, 0x0290, 0x8000), l(0x0400, 0xFC00, 0x7E01, 0x3BFF)
movc r2.xyzw, r0.xxxx, l(0xABCD0155, 0xFFFF8001, 0x00010000, 0x000003FF), l(0x12348200, 0x00007C00, 0xFFFF0000, 0x000083FE)
f16tof32 o1.xyzw, r1.xyzw
f16tof32 o2.xyzw, r2.xyzw
mov r0.yzw, l(0, 0x0200, 0x8155, 0x7BFF)
f16tof32 r0.xyzw, r0.wzyx
mov o3.xyzw, r0.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
