// The position and the float at the domain point, and the first control point's integers with the patch's ID; a clip
// distance that cuts each patch where its first coordinate falls below 0.3, and a cull distance that culls the third
// patch whole.
ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vPrim
dcl_input vicp[3][0].xyzw
dcl_input vicp[3][1].xyzw
dcl_input vicp[3][4].xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o4.xyzw
dcl_output_siv o5.x, clip_distance
dcl_output_siv o6.x, cull_distance
dcl_temps 2
mul r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw
mad r0.xyzw, vDomain.yyyy, vicp[1][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.zzzz, vicp[2][0].xyzw, r0.xyzw
mul r1.xyzw, vDomain.xxxx, vicp[0][1].xyzw
and r0.x, vPrim, l(1)
if_nz r0.x
mad o1.xyzw, vDomain.yyyy, vicp[2][1].xyzw, r1.xyzw
else
mad o1.xyzw, vDomain.zzzz, vicp[1][1].xyzw, r1.xyzw
endif
iadd o4.xyzw, vicp[0][4].xyzw, vPrim
add o5.x, vDomain.x, l(-0.3)
ieq r0.y, vPrim, l(2)
movc o6.x, r0.y, l(-1.0), l(1.0)
ret
