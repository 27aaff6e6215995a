ds_5_0
dcl_constantbuffer cb1[1], immediateIndexed
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
mov r0.xyzw, vicp[0][0].xyzw
sincos null, r1.zw, cb1[0].xyxy
lt r2.x, vDomain.x, l(0.5)
if_nz r2.x
  f32tof16 r1.z, r0.x
else
  f32tof16 r1.z, r0.y
endif
mov o0.xyzw, r0.xyzw
mov o1.xyzw, r1.zwzw
ret
