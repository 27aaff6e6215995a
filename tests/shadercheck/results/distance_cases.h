#pragma once

#include <array>
#include <cstdint>

namespace yub::test {

// Shaders of the vertex, domain and geometry stages that write clip and cull distances, each with the parts that its
// planted twins change: a distance computed otherwise, and a distance declared of the other kind.
struct DistanceCase {
    const char* name;
    const char* text;
    uint32_t firstGeneration;
    std::array<const char*, 3> value;  // A part of a computation, its replacement, and what the message names.
    std::array<const char*, 2> kind;   // The declaration replaced, and its replacement.
};

inline const DistanceCase kDistanceCases[] = {
    {"a vertex stage's distances sharing a register",
     R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, clip_distance; dcl_output_siv o1.z, cull_distance
        mov o0.xyzw, v0.xyzw; add o1.xy, v1.xyxx, l(0.5, -1.0, 0, 0); mul o1.z, v1.z, l(3.0))",
     1,
     {"l(3.0)", "l(-2.0)", "the cull distance o1.z"},
     {"o1.z, cull_distance", "o1.z, clip_distance"}},
    {"a vertex stage's distances beside an array index",
     R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, rendertarget_array_index
        dcl_output_siv o2.xy, clip_distance; dcl_output_siv o3.xyzw, cull_distance
        mov o0.xyzw, v0.xyzw; ftou o1.x, v1.x; add o2.xy, v1.xyxx, l(0.5, -1.0, 0, 0)
        mul o3.xyzw, v0.wzyx, l(2.0, -3.0, 0.25, 1.0))",
     1,
     {"l(2.0, -3.0, 0.25, 1.0)", "l(2.0, -3.0, 0.5, 1.0)", "the cull distance o3.z"},
     {"o2.xy, clip_distance", "o2.xy, cull_distance"}},
    {"a domain stage's distances over two registers",
     R"(ds_5_0; dcl_input_control_point_count 3
        dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xyz, clip_distance; dcl_output_siv o1.w, cull_distance
        dcl_output_siv o2.xy, clip_distance; dcl_temps 1; mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx
        mad o0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw; add o1.xyzw, vDomain.xyzx, l(-0.25, 0.5, -0.5, 1.0)
        mul o2.xy, vicp[2][0].xyxx, vDomain.zxzz)",
     5,
     {"vDomain.zxzz", "vDomain.zyzz", "the clip distance o2.y"},
     {"o1.w, cull_distance", "o1.w, clip_distance"}},
    {"a geometry stage's distances sharing a register",
     R"(gs_5_0; dcl_input v[3][0].xyzw
        dcl_input v[3][1].xyzw; dcl_inputprimitive triangle; dcl_outputtopology pointlist
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, clip_distance; dcl_output_siv o1.z, cull_distance
        dcl_maxout 1; mov o0.xyzw, v[0][0].xyzw; add o1.xy, v[1][1].xyxx, l(0.5, -1.0, 0, 0)
        mul o1.z, v[2][1].z, l(3.0); emit)",
     1,
     {"v[1][1].xyxx", "v[1][1].yxxx", "the clip distance o1"},
     {"o1.xy, clip_distance", "o1.xy, cull_distance"}},
};

}  // namespace yub::test
