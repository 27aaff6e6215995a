ps_5_1
dcl_globalFlags refactoringAllowed
dcl_resource_texture2dms(4) (float,float,float,float) t0[0:1], space=0
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 2
ftou r0.xy, v0.xyxx
and r0.x, r0.x, l(1)
sampleinfo_indexable(texture2dms)(float,float,float,float)_uint r1.x, t0[r0.x + 0].x {nonuniform}
samplepos r1.zw, t0[r0.x + 0].zwxy {nonuniform}, l(1)
utof r1.x, r1.x
mov r1.y, l(0)
mov o0.xyzw, r1.xyzw
mov r0.w, l(0)
ldms_indexable(texture2dms)(float,float,float,float) o1.xyzw, r0.yxww, t0[r0.x + 0].xyzw {nonuniform}, l(1)
ret
