// An attribute of 2^-126 at the centroid, where the shader runs for each sample: where the triangle covers a pixel in
// part the attribute lies from the zero it may flush to up to 2^-126, and a product of it reaches 13 x 2^-126.
ps_5_0
dcl_input_ps linear centroid v1.xyzw
dcl_input_ps linear sample v2.xy
dcl_output o0.xyzw
dcl_output o1.xyzw
mul o0.xyzw, v1.xyzw, l(13.0, 13.0, 13.0, 13.0)
mov o1.xy, v2.xyxx
ret
