// Level queries of a 2D array, a cube array and a 1D array, whose slice or cube index counts in no step: each unclamped
// level lies between the levels that the steps of the quad's coordinates allow.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texturecubearray (float,float,float,float) t1
dcl_resource_texture1darray (float,float,float,float) t2
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
mul r0.xy, v0.xyxx, l(0.03, 0.2, 0, 0)
mov r0.z, l(1.0)
lod r1.xyzw, r0.xyzx, t0.xyzw, s0
mov o0.xyzw, r1.xyzw
mul r0.xyz, v0.xyxx, l(0.1, 0.05, 0, 0)
add r0.z, r0.z, l(1.0)
mov r0.w, l(1.0)
lod r1.xyzw, r0.xyzw, t1.xyzw, s0
mov o1.xyzw, r1.xyzw
mul r0.xy, v0.xyxx, l(0.3, 0.2, 0, 0)
lod r1.xyzw, r0.xyxx, t2.xyzw, s0
mov o2.xyzw, r1.xyzw
ret
