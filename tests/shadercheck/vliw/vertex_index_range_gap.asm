vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input v3.xyzw
dcl_input v4.xyzw
dcl_input_sgv v5.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
dcl_indexrange v0.xyzw 2
dcl_indexrange v3.xyzw 2
and r0.x, v5.x, l(1)
mov r1.xyzw, v[r0.x + 3].xyzw
mov o0.xyzw, v[r0.x + 0].xyzw
mov o1.xyzw, r1.xyzw
mov o2.xyzw, v1.wzyx
