// Samples and gathers of a cube array of two cubes at cube indices past its cubes, of every size, and a NaN: the
// index is rounded and clamped to the cubes before the face that the direction points at (-z here) is taken.
// The comparison gather has no form that takes the index apart on any target.
ps_5_0
dcl_sampler s0, mode_default
dcl_sampler s1, mode_comparison
dcl_resource_texturecubearray (float,float,float,float) t1
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 4
mov r0.xyz, l(0.1, 0.1, -1.0, 0)
mov r0.w, l(0x7fc00000)
sample_l r1.xyzw, r0.xyzw, t1.xyzw, s0, l(0)
mov o0.xyzw, r1.xyzw
mov r0.w, l(10000000000.0)
sample_l r1.xyzw, r0.xyzw, t1.xyzw, s0, l(0)
mov o1.xyzw, r1.xyzw
mov r0.w, l(-10000000000.0)
gather4 r1.xyzw, r0.xyzw, t1.xyzw, s0.x
mov o2.xyzw, r1.xyzw
mov r0.w, l(0x7f800000)
gather4_c r1.xyzw, r0.xyzw, t1.xyzw, s1.x, l(0.5)
mov o3.xyzw, r1.xyzw
mov r0.w, l(3.0)
sample_l r1.xyzw, r0.xyzw, t1.xyzw, s0, l(0)
mov o4.xyzw, r1.xyzw
ret
