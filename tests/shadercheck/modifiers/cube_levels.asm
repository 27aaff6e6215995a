// Level queries of a cube and a cube array whose directions step across the quad on one face (+x, and -z for the
// array), whose unclamped level lies between the levels that the steps of the face coordinates allow, and of a 2D
// texture at coordinates that are infinities or NaNs in every lane: +infinity or a NaN.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texturecube (float,float,float,float) t1
dcl_resource_texturecubearray (float,float,float,float) t2
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 3
mul r0.xy, v0.xyxx, l(0.03125, 0.0625, 0, 0)
mov r0.z, l(1.0)
lod r1.xyzw, r0.zxyz, t1.xyzw, s0
mov o0.xyzw, r1.xyzw
mov r0.zw, l(0, 0, -1.0, 1.0)
lod r1.xyzw, r0.yxzw, t2.xyzw, s0
mov o1.xyzw, r1.xyzw
div r2.xy, v0.xyxx, l(0, 0, 0, 0)
lod r1.xyzw, r2.xyxx, t0.xyzw, s0
mov o2.xyzw, r1.xyzw
add r2.xy, r2.xyxx, -r2.xyxx
lod r1.xyzw, r2.xyxx, t0.xyzw, s0
mov o3.xyzw, r1.xyzw
ret
