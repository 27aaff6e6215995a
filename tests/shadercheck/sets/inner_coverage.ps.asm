ps_5_0
dcl_input vInnerCoverage
dcl_output o0.xyzw
utof o0.x, vInnerCoverage
mov o0.yzw, l(0, 0, 1.0, 0)
ret
