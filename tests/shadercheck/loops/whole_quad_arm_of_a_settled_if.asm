ps_4_0
dcl_immediateConstantBuffer { {1, 2, 3, 4} }
dcl_constantbuffer cb0[3], immediateIndexed
dcl_sampler s0, mode_default
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_buffer (uint,uint,uint,uint) t1
dcl_input_ps constant v0.x
dcl_input_ps linear v1.xy
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 6
imad r2.yw, v0.xxxx, l(6, 1000, 31, 0x12345678), cb0[2].xyzw
and r0.x, icb[0].x, l(1)
if_z r0.x
  if_nz r0.x
    mov o1.xyzw, l(0, 0, 0, 0)
    ret
  endif
else
  sample r4.zw, v1.xyxx, t0.xyzw, s0
  and r0.y, r2.y, l(511)
  ld r3.zw, r0.yyyy, t1.wxwz
endif
mov r5.x, l(0)
loop
  iadd r5.x, r5.x, l(1)
  uge r5.y, r5.x, l(2)
  breakc_nz r5.y
  xor r1.xy, r3.wwww, r2.wyww
endloop
mov o2.xyzw, r1.xyzw
mov o0.xyzw, r4.xyzw
ret
