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

// Passes the position through.
inline constexpr char kPositionVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output o0.xyzw
    mov o0, v0
    ret)";
// Quad patches of four control points. The edge factors are cb0[0].x, the inside factors cb0[0].y.
inline constexpr char kQuadHullShader[] = R"(hs_5_0
    hs_decls
    dcl_input_control_point_count 4
    dcl_output_control_point_count 4
    dcl_tessellator_domain domain_quad
    dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw
    dcl_hs_max_tessfactor l(64.0)
    dcl_constantbuffer cb0[1], immediateIndexed
    hs_control_point_phase
    dcl_input vOutputControlPointID
    dcl_input v[4][0].xyzw
    dcl_output o0.xyzw
    mov o0, v[vOutputControlPointID][0]
    ret
    hs_fork_phase
    dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
    dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor
    dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
    mov o0.x, cb0[0].x
    mov o1.x, cb0[0].x
    mov o2.x, cb0[0].x
    mov o3.x, cb0[0].x
    ret
    hs_fork_phase
    dcl_output_siv o4.x, finalQuadUInsideTessFactor
    dcl_output_siv o5.x, finalQuadVInsideTessFactor
    mov o4.x, cb0[0].y
    mov o5.x, cb0[0].y
    ret)";
// Control points 0 to 3 are the corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
inline constexpr char kQuadDomainShader[] = R"(ds_5_0
    dcl_tessellator_domain domain_quad
    dcl_input vDomain.xy
    dcl_input vicp[4][0].xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 2
    add r0, vicp[1][0], -vicp[0][0]
    mad r0, r0, vDomain.xxxx, vicp[0][0]
    add r1, vicp[3][0], -vicp[2][0]
    mad r1, r1, vDomain.xxxx, vicp[2][0]
    add r1, r1, -r0
    mad o0, r1, vDomain.yyyy, r0
    mov o1.xy, vDomain.xyxx
    mov o1.zw, l(0, 0, 0, 1.0)
    ret)";
// Passes each triangle through, its blue set to 1 to show that the geometry stage ran.
inline constexpr char kPassThroughGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[3][0].xyzw, position
    dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 3
    mov o0, v[0][0]
    mov o1.xyw, v[0][1]
    mov o1.z, l(1.0)
    emit
    mov o0, v[1][0]
    mov o1.xyw, v[1][1]
    mov o1.z, l(1.0)
    emit
    mov o0, v[2][0]
    mov o1.xyw, v[2][1]
    mov o1.z, l(1.0)
    emit
    ret)";

}  // namespace yub::test
