ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_ps constant v1.x
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 2
and r0.x, v1.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0.1, 0.9, 0.0, 0.0), l(0.6, 0.3, 0.0, 0.0)
movc r1.xyzw, r0.zzzz, l(-0.5, 1.5, 0.0, 0.0), r1.xyzw
mov o0.xyzw, r1.xyxy
sample_l o1.yw, r1.xyxx, t0.xyzw, s0, l(0.0)
sample_l o2.xz, r1.yxyy, t0.wzyx, s0, l(0.0)
mov o3.z, r1.y
utof o3.x, r0.x
ret
