vs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1:2][4], immediateIndexed, space=0
dcl_sampler s0[2:3], mode_default, space=0
dcl_resource_texture2d (float,float,float,float) t1[0:1], space=0
dcl_resource_texture2d (float,float,float,float) t0[3:6], space=0
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 4
ld r0.xyzw, l(2, 5, 0, 0), t0[4].xyzw
ld r1.xyzw, l(7, 1, 0, 0), t1[1].xyzw
add o1.xyzw, r0.xyzw, -r1.xyzw
sample_l r2.xyzw, l(0.3, 0.7, 0, 0), t0[6].xyzw, s0[3], l(0)
ld r3.xyzw, l(3, 3, 0, 0), t1[0].wzyx
mul o2.xyzw, r2.xyzw, r3.xyzw
mov o3.xyzw, cb0[2][1].xyzw
ld o4.xyzw, l(0, 0, 0, 0), t0[3].yxwz
mov o0.xyzw, l(0, 0, 0, 0)
ret
