// Random set 284 cut down: a sample of a texture array at coordinates from the line's integers, which may read
// either of two texels. The sample position that it does not use keeps the draw's inputs those of the set.
ps_5_0
dcl_constantbuffer cb0[8], immediateIndexed
dcl_resource_texture2darray (float,float,float,float) t5
dcl_sampler s0, mode_default
dcl_input_ps constant v4.xyzw
dcl_output o0.xyzw
dcl_temps 21
iadd r8.xyzw, v4.xxxx, cb0[1].xyzw
and r8.xyzw, r8.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
samplepos r7.xyzw, rasterizer.xyxx, l(0)
mad r20.xyzw, r5.xzyy, l(0.1), l(0.3, 0.2, 0.6, 0.7)
sample_l r4.xz, r20.xyzx, t5.xyzw, s0, l(0.5)
mov o0.xyzw, r4.xyzw
ret
