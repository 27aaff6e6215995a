// A vertex shader whose inputs only parameters read: compiled for a dispatch draw on chips 14 and 15 it returns its
// position alone, and drops the reads of those inputs, which its input table still lists for the fetch shader to
// load. The program's registers once did not reach them, and the fetch shader wrote past its registers.
vs_5_0
dcl_input v0.x
dcl_input v1.xyz
dcl_input_sgv v3.x, instance_id
dcl_output_siv o0.xyzw, position
dcl_output o1.x
dcl_output o2.xyz
dcl_temps 1
utof r0.x, v3.x
mul o0.xyzw, r0.xxxx, l(0.5, 2.0, -1.0, 1.0)
mov o1.x, v0.x
mul o2.xyz, v1.xyzx, r0.xxxx
ret
