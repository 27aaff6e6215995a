vs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[0:0][1], immediateIndexed, space=0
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
and r0.x, v2.x, l(3)
and r0.y, v2.x, l(1)
and r0.z, cb0[0][0].x, l(1)
ld r1.xyzw, l(2, 5, 0, 0), t0[r0.x + 3].xyzw {nonuniform}
ld r2.xyzw, l(6, 1, 0, 0), t1[r0.y + 0].zxyw {nonuniform}
add o1.xyzw, r1.xyzw, -r2.xyzw
sample_l o2.xyzw, l(0.3, 0.7, 0, 0), t0[r0.y + 5].xyzw {nonuniform}, s0[r0.y + 2] {nonuniform}, l(0)
sample_l o3.xyzw, l(0.3, 0.7, 0, 0), t0[r0.y + 5].xyzw {nonuniform}, s0[r0.z + 2], l(0)
sample_l o4.xyzw, l(0.3, 0.7, 0, 0), t0[r0.z + 5].xyzw, s0[r0.y + 2] {nonuniform}, l(0)
mov o0.xyzw, l(0, 0, 0, 0)
ret
