vs_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t0
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 5
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(1.0, 0.3, -0.2, 1.49), l(-3.0, -1.0, 2.0, 7.2)
movc r1.xyzw, r0.zzzz, l(-0.6, 2.0, 0.7, 0.51), r1.xyzw
movc r1.xyzw, r0.wwww, l(0.1, -0.2, -1.0, -3.0), r1.xyzw
movc r2.xyzw, r0.yyyy, l(0.25, 0.75, 0.5, 2.5), l(-1.0e30, 1.0e30, 0.6, 0.0)
movc r2.xyzw, r0.zzzz, l(0.0, 0.5, 0.4, 1.0), r2.xyzw
movc r2.xyzw, r0.wwww, l(-0.0, 2.0, 0.3, 0.6), r2.xyzw
sample_l r3.xyzw, r1.xyzw, t0.xyzw, s0, l(0)
mov o1.xyzw, r3.xyzw
gather4_c r4.xyzw, r1.xyzw, t0.xyzw, s1.x, r2.x
mov o2.xyzw, r4.xyzw
mov r1.w, r2.w
gather4_c r4.xyzw, r1.xyzw, t0.wzyx, s1.x, r2.z
mov o3.xyzw, r4.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
