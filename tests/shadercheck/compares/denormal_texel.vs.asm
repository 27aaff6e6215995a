// A texel that may be a denormal, compared with zero as a value and by a branch, and exported itself: the comparison
// may see it as the zero that it flushes to while the texel keeps its bits, as the machine code's compare does on some
// vertices of the draw of edge values. The reference once placed the texel on the strict side of zero wherever the
// comparison found it below, and called the result a mismatch (seed 4824).
vs_5_0
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0
dcl_resource_buffer (uint,uint,uint,uint) t11
dcl_resource_texture1darray (float,float,float,float) t3
dcl_sampler s0, mode_default
dcl_resource_texture2d (uint,uint,uint,uint) t12
dcl_input v0.xyzw; dcl_input v1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 21
mov r9.x, v0.x
imad r0.xyzw, r9.xxxx, l(15, -4, 0x80000000, 7), cb0[0].xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(16, 3, 7, 6), cb0[1].xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
mad r20.xyzw, r4.wwwx, l(0.0625, 0.125, 0.25, 0.5), l(0.3, 0.2, 0.6, 0.7)
sample_l r7.xyzw, r20.xyxx, t3.xyzw, s0, l(0.0)
lt r8.xyzw, r5.xzyy, r7.xyzw
and r6.xyz, r8.xyzw, l(0.3, 3.0, -1.0, -4.0)
ibfe r4.xyzw, cb1[4].xyzw, cb1[7].xyzw, r4.wwwz
if_nz r8.w
endif
and r10.x, cb0[6].x, l(3)
loop
  breakc_z r10.x; iadd r10.x, r10.x, l(-1)
endloop
mov o2.xyzw, r6.xyzw
mov o3.xyzw, r7.xyzw
