cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_structured u0, 176
dcl_temps 10
dcl_thread_group 2, 3, 2
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.y, vThreadGroupID.y, l(2), r9.y
imad r9.x, r9.y, l(12), vThreadIDInGroupFlattened
store_structured u0.xyzw, r9.x, l(16), l(4, 4, 4, 4)
store_structured u0.xyzw, r9.x, l(0), l(5, 5, 5, 5)
ret
