// A level query at coordinates that the shader never writes (r5), and an attribute evaluated at an offset and at a
// sample that it leaves undefined: the clamped level lies in the texture's mips, and the attribute is one of its
// values within the pixel.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 6
lod r0.xyzw, r5.xyxx, t0.xyzw, s0
mov o0.x, r0.x
mov o0.yzw, l(0, 0, 0, 0)
eval_snapped r1.xyzw, v1.xyzw, r5.zwzz
mov o1.xyzw, r1.xyzw
eval_sample_index r2.xyzw, v1.xyzw, r4.x
mov o2.xyzw, r2.xyzw
ret
