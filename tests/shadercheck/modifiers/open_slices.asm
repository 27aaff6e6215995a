// A load of a 2D array at a slice that the shader never writes (r5), and a sample of a cube array at a cube index
// that may round to any of its cubes: one of the slices' elements at that place, or zeros past the last, and the
// texel of the face that the direction points at in one of the cubes.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texturecubearray (float,float,float,float) t1
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 6
mov r0.xyw, l(1, 0, 0, 0)
mov r0.z, r5.x
ld r1.xyzw, r0.xyzw, t0.xyzw
mov o0.xyzw, r1.xyzw
rcp r2.x, l(3.0)
mad r2.x, r2.x, l(3.0), l(-1.0)
mul r2.w, r2.x, l(4000000.0)
mov r2.xyz, l(1.0, 0.1, 0.1, 0)
sample_l r3.xyzw, r2.xyzw, t1.xyzw, s0, l(0)
mov o1.xyzw, r3.xyzw
ret
