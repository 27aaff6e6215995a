// The attribute of the kept set's triangles at the pixel's centre: near the largest float at one vertex, and read
// where a sample of the pixel is covered but not its centre.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_output o0.xyzw
mov o0.xyzw, v1.xyzw
ret
