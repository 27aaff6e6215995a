cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 16
dcl_uav_typed_texture2d (float,float,float,float) u4
dcl_temps 9
dcl_thread_group 4, 1, 1
dcl_input vThreadIDInGroupFlattened
mov r5.xyzw, l(0, 0, 0, 0)
mov r7.xyzw, l(0, 0, 0, 0)
and r8.xyzw, cb0[0].xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
if_nz r8.w
  add r4.xyz, l(1.0, 1.0, 1.0, 1.0), l(0.5, 2.0, -1.0, 2.0)
  store_uav_typed u4.xyzw, r8.xyxx, r7.xyzw
  dp4 r5.xyzw, r4.yyyy, r4.zxwx
endif
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r5.xyzw
ret
