#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace yub::bench {

// A vertex shader of about `instructionCount` instructions: arithmetic on inputs and relatively indexed constants,
// with a branch in every dozen.
inline std::string VertexShaderText(int64_t instructionCount) {
    constexpr std::string_view kBody[] = {"dp4 r0.x, v0, cb0[0]",
                                          "mad r1.xyz, v1.xyzx, l(0.5, 0.5, 0.5, 0.0), -r0.xxxx",
                                          "ftou r2.x, |r1.y|",
                                          "and r2.x, r2.x, l(7)",
                                          "mul_sat r3, cb0[r2.x + 4], |r1.zyxx|",
                                          "lt r2.y, r3.x, r0.x",
                                          "if_nz r2.y",
                                          "add r4, r4, r3",
                                          "else",
                                          "mad r4, r3, r0.xxxx, r4",
                                          "endif",
                                          "max r4.xy, r4.xyxx, -r1.zxzz"};
    std::string text =
        "vs_5_0; dcl_constantbuffer cb0[16], dynamicIndexed; dcl_input v0; dcl_input v1.xyz\n"
        "dcl_output_siv o0, position; dcl_temps 5; mov r4, l(0, 0, 0, 0)\n";
    for (int64_t i = 0; i < instructionCount; ++i) {
        text += std::string(kBody[i % std::size(kBody)]) + '\n';
    }
    // A branch left open at the end is closed.
    if (const int64_t place = instructionCount % std::ssize(kBody); place > 6 && place < 11) {
        text += place < 9 ? "else\nendif\n" : "endif\n";
    }
    return text + "mov o0, r4\nret";
}

}  // namespace yub::bench
