vs_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 4
and r0.x, v2.x, l(3)
ieq r0.yzw, r0.xxxx, l(0, 1, 2, 3)
movc r1.xyzw, r0.yyyy, l(0.01, 0.02, 0, 0), l(0.99, 0.97, 0, 0)
movc r1.xyzw, r0.zzzz, l(0.51, 0.3, 0, 0), r1.xyzw
movc r1.xyzw, r0.wwww, l(-0.4, 1.7, 0, 0), r1.xyzw
gather4 r2.xyzw, r1.xyzw, t0.xyzw, s0.x
mov o1.xyzw, r2.xyzw
gather4 r3.yw, r1.yxzw, t0.xyzw, s0.x
mov o2.xyzw, r3.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
