// Fractions of zeros and denormals of either sign, which the compiler cannot fold (thread 1 reads -0): each is +0.
cs_5_0
dcl_uav_raw u0
dcl_thread_group 2, 1, 1
dcl_temps 3
ishl r0.x, vThreadID.x, l(31)
ishl r0.y, vThreadIDInGroupFlattened.x, l(4)
iadd r0.z, r0.x, l(1)
frc r1.x, r0.x
frc r1.y, -r0.x
frc r1.z, r0.z
frc r1.w, -r0.z
store_raw u0.xyzw, r0.y, r1.xyzw
ret
