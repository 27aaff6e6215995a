// Level queries at coordinates that step across the quad: of a 2D texture and a volume, whose unclamped level lies
// between the levels that the steps allow, and a coordinate that is constant over the quad, whose level is -inf.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture3d (float,float,float,float) t1
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
mul r0.xyzw, v0.xyxy, l(0.25, 0.125, 0.5, 0.0625)
lod r1.xyzw, r0.xyxx, t0.xyzw, s0
mov o0.xyzw, r1.xyzw
lod r1.xyzw, r0.zwyx, t1.yxzw, s0
mov o1.xyzw, r1.xyzw
lod r1.xyzw, v1.xyxx, t0.xyzw, s0
mov o2.xyzw, r1.yzwx
ret
