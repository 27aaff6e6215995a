#pragma once

// Shaders that draw tests at several levels of the driver share.
namespace yub::test {

// Writes the colour that reaches it as the vertices' second output.
inline constexpr char kColourPixelShader[] = R"(ps_5_0
    dcl_input_ps linear v1.xyzw
    dcl_output o0.xyzw
    mov o0, v1
    ret)";

// Passes the position through and colours the vertex with cb0[0].
inline constexpr char kConstantColourVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    mov o0, v0
    mov o1, cb0[0]
    ret)";

}  // namespace yub::test
