vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input v2.xyzw
dcl_input_sgv v3.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 2
dcl_indexrange v0.xyzw 3
dcl_indexrange o1.xyzw 3
mov o0.xyzw, v0.xyzw
udiv null, r0.x, v3.x, l(3)
mov r1.xyzw, v[r0.x + 0].xyzw
mov o1.xyzw, l(0, 0, 0, 0)
mov o2.xyzw, l(0, 0, 0, 0)
mov o3.xyzw, l(1.0, 2.0, 3.0, 4.0)
mov o[r0.x + 1].xz, r1.wwyw
mov o3.y, l(5.0)
