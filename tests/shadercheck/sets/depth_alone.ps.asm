// A depth and nothing else, as a depth pre-pass writes it: the depth target alone shows it.
ps_5_0
dcl_input_ps linear v1.xyzw
dcl_output oDepth
mad oDepth, v1.y, l(0.75), l(0.125)
ret
