ps_5_0
dcl_resource_texture3d (float,float,float,float) t6
dcl_sampler s0, mode_default
dcl_input_ps linear v1.xyzw
dcl_input_ps_siv linear noperspective v3.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
// The depth alone steps across the quad: the level follows from it.
mul r0.z, v3.x, l(0.125)
mul r0.z, r0.z, v3.y
mov r0.xy, l(0.25, 0.5, 0, 0)
lod r1.xyzw, r0.xyzx, t6.xyzw, s0
mov o0.xyzw, r1.xyzw
// A depth that is a NaN, or an infinity, in every lane: its steps are NaNs.
mov r0.z, l(0x7fc00000)
lod r1.xyzw, r0.xyzx, t6.xyzw, s0
mov o1.xyzw, r1.xyzw
mov r0.z, l(0x7f800000)
lod r1.xyzw, r0.xyzx, t6.xyzw, s0
mov o2.xyzw, r1.xyzw
ret
