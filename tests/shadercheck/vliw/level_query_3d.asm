ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture3d (float,float,float,float) t6
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_input_ps linear v1.xy
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 2
mul r0.z, v3.y, l(0.5)
mov r0.xy, l(0.1, 0.2, 0, 0)
lod r1.xyzw, r0.xyzx, t6.xyzw, s0
mov o0.xyzw, r1.xyzw
mul r0.z, v1.x, l(4.0)
mul r0.x, v3.x, l(0.0625)
lod r1.xyzw, r0.xyzx, t6.xyzw, s0
mov o1.xyzw, r1.xyzw
ret
