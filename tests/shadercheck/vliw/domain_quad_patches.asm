ds_5_0
dcl_input_control_point_count 4
dcl_tessellator_domain domain_quad
dcl_input vDomain.xy
dcl_input vicp[4][0].xyzw
dcl_input vpc1.xyzw
dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 2
add r0.xy, -vDomain.xyxx, l(1.0, 1.0, 0.0, 0.0)
mul r1.xyzw, r0.xxxx, vicp[0][0].xyzw
mad r1.xyzw, vDomain.xxxx, vicp[1][0].xyzw, r1.xyzw
mul r1.xyzw, r0.yyyy, r1.xyzw
mul r0.xyzw, r0.xxxx, vicp[3][0].xyzw
mad r0.xyzw, vDomain.xxxx, vicp[2][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.yyyy, r0.xyzw, r1.xyzw
iadd o1.xyzw, vpc1.xyzw, vPrim
ret
