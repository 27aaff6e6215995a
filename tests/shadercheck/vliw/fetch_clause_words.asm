ps_5_0
dcl_constantbuffer cb0[4], immediateIndexed
dcl_resource_texture2d (float,float,float,float) t4
dcl_resource_texture2darray (float,float,float,float) t5
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 8
mul r4.xyzw, v1.xyzw, l(0.5, 0.25, 0.75, 1.0)
mul r5.xyzw, v1.yzxw, l(0.125, 0.5, 0.25, 1.0)
mul r6.xyzw, v1.zxyw, l(0.25, 0.125, 0.5, 1.0)
ftoi r7.xyzw, cb0[0].xyzw
sample_l r0.xyzw, r4.xyxx, t4.xyzw, s0, l(0.0)
sample_d r1.xyzw, r4.xyzw, t6.xyzw, s0, r5.xyzw, r6.xyzw
sample_d r2.xyzw, r5.xyzw, t6.xyzw, s0, r6.xyzw, r4.xyzw
gather4_po r3.xyzw, r6.xyzw, r7.xyzw, t5.xyzw, s0.x
add o0.xyzw, r0.xyzw, r1.xyzw
mov o1.xyzw, r2.xyzw
mov o2.xyzw, r3.xyzw
ret
