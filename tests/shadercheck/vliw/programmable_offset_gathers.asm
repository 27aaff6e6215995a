vs_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 4
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0.1, 0.1, 0.25, 0.75), l(0.9, 0.6, -1.0e30, 1.0e30)
movc r1.xyzw, r0.zzzz, l(0.6, 0.3, 0.5, 0.0), r1.xyzw
movc r1.xyzw, r0.wwww, l(-0.5, 1.5, 0x7fc00000, -0.0), r1.xyzw
movc r2.xyzw, r0.yyyy, l(1, -2, 0, 0), l(-4, 3, 0, 0)
movc r2.xyzw, r0.zzzz, l(33, -31, 0, 0), r2.xyzw
movc r2.xyzw, r0.wwww, l(0, 5, 0, 0), r2.xyzw
gather4_po r3.xyzw, r1.xyxx, r2.xyxx, t0.xyzw, s0.x
mov o1.xyzw, r3.xyzw
gather4_po_c r3.xyzw, r1.xyxx, r2.yxxx, t0.wzyx, s1.x, r1.z
mov o2.xyzw, r3.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
