cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 16
dcl_tgsm_raw g0, 64
dcl_temps 4
dcl_thread_group 16, 1, 1
dcl_input vThreadIDInGroupFlattened
ishl r3.x, vThreadIDInGroupFlattened.x, l(2)
store_raw g0.x, r3.x, l(7)
mov r1.x, l(3)
call l0
ld_raw r2.x, r3.x, g0.xxxx
mov r2.z, r0.x
store_raw g0.x, r3.x, vThreadIDInGroupFlattened.x
mov r1.x, l(5)
call l0
ld_raw r2.y, r3.x, g0.xxxx
iadd r2.z, r2.z, r0.x
mov r2.w, r0.y
store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw
ret
label l0
ld_raw r0.x, r3.x, g0.xxxx
iadd r0.y, r0.x, r1.x
store_raw g0.x, r3.x, r0.y
ret
