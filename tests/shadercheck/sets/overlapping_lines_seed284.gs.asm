// Random set 284 cut down: two instances of each triangle make a line each, its ends and its integers chosen by the
// constants, the instance and the primitive ID. With several samples a pixel, lines meet in some pixels, where the
// reference leaves open which of two was the last to write a sample.
gs_5_0
dcl_constantbuffer cb0[3], immediateIndexed
dcl_input v[3][0].xyzw
dcl_input vPrim
dcl_inputprimitive triangle
dcl_outputtopology linestrip
dcl_output_siv o0.xyzw, position
dcl_output o4.xyzw
dcl_maxout 2
dcl_gsinstances 2
dcl_input vGSInstanceID
dcl_temps 10
imad r9.x, vGSInstanceID, l(16), vPrim
imad r0.xyzw, r9.xxxx, l(-1, 9, 5, -3), cb0[0].xyzw
imad r2.xyzw, r9.xxxx, l(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), cb0[2].xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
mov o4.xyzw, r0.xyzw
mad o0.xy, r8.xyxx, l(0.25, 0.25, 0, 0), l(-0.8515625, -0.8359375, 0, 0)
mov o0.zw, l(0, 0, 0.5, 1.0)
emit
mov o4.xyzw, r0.xyzw
itof r8.zw, r8.zzzw
mad r8.xy, r8.zwzz, l(0.8125, 0.6875, 0, 0), r8.xyxx
add r8.xy, r8.xyxx, l(-2.40625, -2.03125, 0, 0)
mad o0.xy, r8.xyxx, l(0.5, 0.5, 0, 0), l(-1.75, -1.75, 0, 0)
and r8.z, r2.z, l(3)
add o0.z, r8.z, l(-0.5)
mov o0.w, l(2.0)
emit
cut
ret
