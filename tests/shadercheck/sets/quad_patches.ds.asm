// The position interpolated over the quad's corners, and the patch constant beside the domain coordinates.
ds_5_0
dcl_input_control_point_count 4
dcl_tessellator_domain domain_quad
dcl_input vDomain.xy
dcl_input vicp[4][0].xyzw
dcl_input vpc6.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 2
add r0.xyzw, vicp[1][0].xyzw, -vicp[0][0].xyzw
mad r0.xyzw, r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw
add r1.xyzw, vicp[3][0].xyzw, -vicp[2][0].xyzw
mad r1.xyzw, r1.xyzw, vDomain.xxxx, vicp[2][0].xyzw
add r1.xyzw, r1.xyzw, -r0.xyzw
mad o0.xyzw, r1.xyzw, vDomain.yyyy, r0.xyzw
mov o1.xy, vDomain.xyxx
add o1.zw, vpc6.xxxy, vpc6.zzzw
ret
