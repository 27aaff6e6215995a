// A level query that only half of each quad reaches, beside a derivative that the other half reaches: neither is
// bounded by the quad, and the derivative does not take the query for its own.
ps_5_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_temps 3
mul r0.xy, v0.xyxx, l(0.25, 0.125, 0, 0)
ftou r2.x, v0.x
and r2.x, r2.x, l(1)
if_nz r2.x
  lod r1.xyzw, r0.xyxx, t0.xyzw, s0
else
  deriv_rtx r1.xyzw, r0.xyxy
endif
mov o0.xyzw, r1.xyzw
ret
