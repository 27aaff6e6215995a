ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_comparison
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_ps constant v1.x
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 4
and r0.x, v1.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0.1, 0.1, 0.25, 0.75), l(0.9, 0.6, -1.0e30, 1.0e30)
movc r1.xyzw, r0.zzzz, l(0.6, 0.3, 0.5, 0.0), r1.xyzw
movc r1.xyzw, r0.wwww, l(-0.5, 1.5, 0x7fc00000, -0.0), r1.xyzw
sample_c r2.x, r1.xyxx, t0.xxxx, s0, r1.z
sample_c r2.y, r1.yxyy, t0.xxxx, s0, r1.w
sample_c_lz r2.z, r1.xyxx, t0.xxxx, s0, r1.w
sample_c_lz r2.w, r1.yxyy, t0.xxxx, s0, r1.z
mov o0.xyzw, r2.xyzw
mov r3.xyzw, l(0, 0, 0, 0)
sample_c r3.yw, r1.xyxx, t0.yxzw, s0, l(0.5)
mov o1.xyzw, r3.xyzw
ret
