vs_5_0
dcl_globalFlags refactoringAllowed
dcl_input v0.xyzw
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 4
utof r0.x, v2.x
add r0.xyzw, r0.xxxx, l(-65536.5, 3.25, 0.1, 7.0)
ftod r1.xy, r0.x
ftod r1.zw, r0.y
dadd r2.xy, r1.xy, -r1.zw
dmul r2.zw, r1.xy, r1.zw
mov o1.xyzw, r2.xyzw
dmax r3.xy, -r1.xy, r1.zw
dadd r3.zw, |r1.xy|, r1.zw
mov o2.xyzw, r3.xyzw
dmul r2.xyzw, r1.xyzw, r3.xyzw
mov o3.xyzw, r2.xyzw
dtof r0.x, r2.xy
dtof r0.y, r2.zw
dtof r0.z, r3.zw
mov o4.xyzw, r0.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
