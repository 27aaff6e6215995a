ps_5_0
dcl_input_ps linear v0.xy
dcl_output o0.xyzw
dcl_temps 2
sampleinfo_uint r0.x, rasterizer.x
sampleinfo r0.y, rasterizer.x
utof r1.x, r0.x
add r1.y, r0.y, v0.x
mov r1.zw, v0.xxxy
mov o0.xyzw, r1.xyzw
ret
