ps_4_0
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 8
sample_l r0.xyzw, v1.xyxx, t0.xyzw, s0, l(0.0)
sample_l r4.xyzw, v1.zwzz, t1.xyzw, s0, l(1.0)
sample r6.xyzw, v1.yxyy, t1.xyzw, s0
mul r1.xy, v1.zwzz, v1.xyxx
lt r2.x, r1.x, r1.y
if_nz r2.x
  add r1.xy, r1.xyxx, l(1.0, 2.0, 0, 0)
  exp r1.xy, r1.xyxx
  log r1.y, r1.x
  mov r6.zw, r6.xxxy
else
  mul r1.xy, r1.yxyy, l(0.5, 0.25, 0, 0)
  sqrt r1.xy, r1.xyxx
  rcp r1.x, r1.y
endif
mov r1.zw, r0.xxxy
ftou r3.z, v1.w
and r3.z, r3.z, l(3)
mov r3.x, l(0)
mov r5.xy, v1.xyxx
loop
  uge r3.y, r3.x, r3.z
  breakc_nz r3.y
  mad r5.xy, r5.xyxx, l(0.5, 0.5, 0, 0), v1.zwzz
  iadd r3.x, r3.x, l(1)
endloop
mov r5.zw, r4.yyyx
mov o0.xyzw, r1.xyzw
mov o1.xyzw, r5.xyzw
mov o2.xyzw, r6.xyzw
