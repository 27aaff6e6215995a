vs_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default
dcl_sampler s1, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
and r0.x, v2.x, l(1)
sample_l r1.xyzw, l(0.5, 0.5, 0, 0), t[r0.x + 0].xyzw, s0, l(0)
sample_l r2.xyzw, l(0.5, 0.5, 0, 0), t1.xyzw, s[r0.x + 0], l(0)
add o1.xyzw, r1.xyzw, r2.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
