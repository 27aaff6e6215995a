// Random set 284 cut down: a vertex for each grid point, for the geometry shader below.
vs_5_0
dcl_resource_texture2darray (float,float,float,float) t5
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_temps 1
utof r0.x, v0.x
mov o0.xyzw, r0.xxxx
ret
