cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[8], immediateIndexed
dcl_uav_structured u0, 16
dcl_temps 5
dcl_thread_group 8, 4, 1
dcl_input vThreadID.xyz
iadd r0.xyzw, vThreadID.xxxx, cb0[0].xyzw
ilt r1.x, r0.x, l(6)
retc_z r1.x
and r1.y, cb0[7].w, l(4)
mov r2.x, l(0)
loop
  uge r2.z, r2.x, l(4)
  breakc_nz r2.z
  mov r3.x, l(0)
  loop
    uge r3.z, r3.x, l(6)
    breakc_nz r3.z
    mov r4.x, l(0)
    loop
      uge r4.z, r4.x, l(8)
      breakc_nz r4.z
      imad r0.xyzw, r0.xyzw, cb0[1].xyzw, r1.yyyy
      imad r0.xyzw, r0.wzyx, cb0[2].xyzw, r1.yyyy
      imad r0.xyzw, r0.yxwz, cb0[3].xyzw, r1.yyyy
      imad r0.xyzw, r0.zwxy, cb0[4].xyzw, r1.yyyy
      iadd r4.x, r4.x, l(1)
    endloop
    store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
    iadd r3.x, r3.x, l(1)
  endloop
  iadd r2.x, r2.x, l(1)
endloop
store_structured u0.xyzw, vThreadID.x, l(0), r0.xyzw
ret
