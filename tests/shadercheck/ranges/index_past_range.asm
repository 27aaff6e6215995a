vs_5_1
dcl_constantbuffer cb0[0:0][1], immediateIndexed, space=0
dcl_resource_texture2d (float,float,float,float) t1[7:7], space=0
dcl_resource_texture2d (float,float,float,float) t0[3:6], space=0
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 1
or r0.x, cb0[0][0].x, l(4)
ld o1.xyzw, l(2, 5, 0, 0), t0[r0.x + 3].xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
