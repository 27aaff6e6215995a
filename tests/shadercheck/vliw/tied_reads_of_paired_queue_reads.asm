cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 16
dcl_temps 11
dcl_tgsm_structured g0, 16, 8; dcl_thread_group 4, 2, 1
dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz
imad r9.y, vThreadGroupID.z, l(4), vThreadGroupID.x
imad r9.x, r9.y, l(8), vThreadIDInGroupFlattened
imad r0.xyzw, r9.xxxx, l(31, 18, 0x7FFFFFFF, 31), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
mov r10.x, l(0)
loop
  uge r10.z, r10.x, l(4)
  breakc_nz r10.z
  if_z r8.w
    xor r0.yz, r0.ywwy, l(14, 6, 8, 5)
  endif
  iadd r10.x, r10.x, l(1)
endloop
mov r8.y, vThreadIDInGroupFlattened.x
store_structured g0.xyzw, r8.y, l(0), r0.zxwx
sync_g_t
and r8.x, r8.x, l(7)
ld_structured r0.xyz, r8.x, l(0), g0.xyzw
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
ret
