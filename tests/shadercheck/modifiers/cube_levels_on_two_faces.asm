// Level queries of a cube whose quads point at two faces, each column at one (+x on the left, +z on the right) or each
// row at one (+x above, +y below), stepping down or across that face: the unclamped level is no less than the shorter
// of the steps on a face, or the least that a projection onto a lane's face gives.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texturecube (float,float,float,float) t1
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 3
ftou r0.xy, v0.xyxx
and r0.xy, r0.xyxx, l(1, 1, 0, 0)
utof r0.xy, r0.xyxx
mul r1.z, r0.x, l(3.0)
mul r1.y, v0.y, l(0.0625)
mov r1.x, l(1.0)
lod r2.xyzw, r1.xyzx, t1.xyzw, s0
mov o0.xyzw, r2.xyzw
mul r1.y, r0.y, l(3.0)
mul r1.z, v0.x, l(0.0625)
lod r2.xyzw, r1.xyzx, t1.xyzw, s0
mov o1.xyzw, r2.xyzw
ret
