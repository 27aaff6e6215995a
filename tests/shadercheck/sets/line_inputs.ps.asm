// What a line's pixel reads: its position's four components, a float input with perspective and one without, the
// first end's integers, and the change of the first along x, which the quad's helpers give.
ps_5_0
dcl_input_ps_siv linear noperspective v0.xyzw, position
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective v2.xyzw
dcl_input_ps constant v3.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 1
mad o0.xyzw, v1.xyzw, l(2.0, 3.0, 4.0, 5.0), v0.zwzw
deriv_rtx_fine r0.xyzw, v1.xyzw
add o1.xyzw, r0.xyzw, v2.xyzw
mad o2.xyzw, v0.xyxy, l(1.0, 1.0, 0, 0), v3.xyzw
ret
