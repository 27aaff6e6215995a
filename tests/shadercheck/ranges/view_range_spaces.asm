vs_5_1
dcl_resource_texture2d (float,float,float,float) t0[3:4], space=1
dcl_resource_texture2d (float,float,float,float) t1[3:4], space=0
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
ld r0.xyzw, l(2, 5, 0, 0), t0[4].xyzw
ld r1.xyzw, l(2, 5, 0, 0), t1[4].xyzw
add o1.xyzw, r0.xyzw, -r1.xyzw
ld o2.xyzw, l(1, 1, 0, 0), t0[3].xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
