ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t0
dcl_input_ps constant v1.x
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 6
and r0.x, v1.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(1.0, 0.3, -0.2, 0.4), l(-3.0, -1.0, 2.0, 7.2)
movc r1.xyzw, r0.zzzz, l(-0.6, 2.0, 0.7, 0.6), r1.xyzw
movc r1.xyzw, r0.wwww, l(0.1, -0.2, -1.0, -3.0), r1.xyzw
movc r2.xyzw, r0.yyyy, l(1.49, 0.51, 0.25, 0.75), l(0.3, 100.0, -1.0e30, 1.0e30)
movc r2.xyzw, r0.zzzz, l(-0.49, 3.7, 0.0, 0.5), r2.xyzw
movc r2.xyzw, r0.wwww, l(1.6, -1.2, -0.0, 2.0), r2.xyzw
sample r3.xyzw, r1.xyzw, t0.xyzw, s0
mov o0.xyzw, r3.xyzw
mov r4.xyz, r1.xyzx
mov r4.w, r2.x
sample_b r3.xyzw, r4.xyzw, t0.wzyx, s0, l(-2.0)
mov o1.xyzw, r3.xyzw
sample_c r3.x, r1.xyzw, t0.xxxx, s1, r2.z
mov r4.w, r2.y
sample_c r3.y, r4.xyzw, t0.yyyy, s1, r2.w
mov r3.zw, l(0, 0, 0, 0)
mov o2.xyzw, r3.xyzw
ret
