ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture1darray (float,float,float,float) t3
dcl_resource_texture1d (float,float,float,float) t4
dcl_input_ps linear v1.xy
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 2
mul r0.x, v1.x, l(4.0)
lod r1.xyzw, r0.xxxx, t3.xyzw, s0
mov o0.xyzw, r1.xyzw
lod r1.xyzw, r0.xxxx, t4.xyzw, s0
mov o1.xyzw, r1.xyzw
ret
