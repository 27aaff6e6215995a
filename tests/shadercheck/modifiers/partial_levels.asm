// Level queries of a 2D texture where one lane of a quad stands at an infinity in x, so that some steps across and
// down the quad meet it and others do not, and of a cube whose quads point at two faces (+x and +z).
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texturecube (float,float,float,float) t1
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 4
mul r0.xy, v0.xyxx, l(0.03125, 0.0625, 0, 0)
ftou r3.xy, v0.xyxx
ieq r3.xy, r3.xyxx, l(0, 0, 0, 0)
and r3.x, r3.x, r3.y
movc r1.x, r3.x, l(0x7F800000), r0.x
mov r1.y, r0.y
lod r2.xyzw, r1.xyxx, t0.xyzw, s0
mov o0.xyzw, r2.xyzw
ftou r3.y, v0.x
and r3.y, r3.y, l(1)
utof r3.y, r3.y
mul r1.z, r3.y, l(3.0)
mov r1.xy, l(1.0, 0.25, 0, 0)
lod r2.xyzw, r1.xyzx, t1.xyzw, s0
mov o1.xyzw, r2.xyzw
ret
