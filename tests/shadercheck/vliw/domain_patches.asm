ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_input vicp[3][1].xyzw
dcl_input vpc0.xyzw
dcl_input vpc2.xyzw
dcl_input vPrim
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 2
mul r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw
mad r0.xyzw, vDomain.yyyy, vicp[1][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.zzzz, vicp[2][0].xyzw, r0.xyzw
add o1.xyzw, vpc0.xyzw, vicp[2][1].xyzw
mov r1.x, vPrim
utof o2.x, r1.x
mov o2.yzw, vDomain.xxyz
ftou r1.y, vpc2.x
and r1.y, r1.y, l(3)
umin r1.y, r1.y, l(2)
mov o3.xyzw, vicp[r1.y + 0][1].xyzw
ret
