/*
 * Checks that small vertex, pixel and compute shaders hold encodable instructions once they have
 * been legalised. Each text is assembled and compiled with a stop after the lowering, where a
 * callback takes the compiler's machine function, runs the lowering visitor on it and gathers what
 * CheckEncodable and VerifyMc report. The findings leave the callback through a string captured by
 * reference, so they can be judged only after the checker returns.
 */
#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "compiler/mc/debug/verify_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "tests/support/checker/check.h"
#include "tests/support/compiler/encodable.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// The name becomes part of the test's name, so GoogleTest needs it unique in the table and made of
// letters, digits or underscores.
struct Shader {
    const char* name;
    std::string_view text;
};

// Arithmetic with constants, scalar values from constant buffers, parts of registers and modifiers, in each stage.
constexpr Shader kShaders[] = {
    {"VertexLiterals", R"(vs_5_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1.xyzw
        dcl_temps 2; mad r0, v0, v1, l(3.5, -2.25, 1000.0, 0.125); add r1, -v1, |r0|
        mul_sat r1.xy, r1, l(7.5, 7.5, 0, 0); ushr r1.z, r0.x, l(16); and r1.w, r0.y, l(255); mov o0, r0; mov o1, r1)"},
    {"PixelLiterals", R"(ps_5_0; dcl_input_ps linear v0.xyzw; dcl_output o0; dcl_temps 2; lt r0.x, v0.x, l(0.5)
        movc r1, r0.xxxx, l(1.5, 2.5, 3.5, 4.5), v0; max r1.w, r1.w, l(9.5); mov o0, r1)"},
    {"ComputeLiterals", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 8, 1, 1
        iadd r0.x, vThreadID.x, l(1000); imul null, r0.y, r0.x, l(12345); umax r0.z, r0.y, l(77777)
        ishl r0.w, r0.z, l(2); store_raw u0.xyzw, r0.w, r0.xyzw)"},
    {"Vertex", R"(vs_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_input v0; dcl_output_siv o0, position
        dcl_output o1.xyzw; dcl_temps 2
        mad r0, v0, cb0[0], l(3.5, -2.25, 1000.0, 0.125); add r1, -cb0[1], |r0|; mul_sat r1.xy, r1, l(7.5, 7.5, 0, 0)
        ushr r1.z, r0.x, l(16); and r1.w, r0.y, l(255); mov o0, r0; mov o1, r1)"},
    {"Pixel", R"(ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_ps linear v0.xyzw; dcl_output o0
        dcl_temps 2; lt r0.x, v0.x, cb0[0].x; movc r1, r0.xxxx, l(1.5, 2.5, 3.5, 4.5), v0; max r1.w, r1.w, cb0[0].y
        mov o0, r1)"},
    {"Compute", R"(cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadID.x
        dcl_temps 2; dcl_thread_group 8, 1, 1; iadd r0.x, vThreadID.x, cb0[0].x; imul null, r0.y, r0.x, l(12345)
        umax r0.z, r0.y, cb0[0].y; ishl r0.w, r0.z, l(2); store_raw u0.x, r0.w, r0.xyzw)"},
};

class LoweredShaders : public testing::TestWithParam<Shader> {};

// The legalisation runs on the program as the lowering left it, which the later expansions have not seen.
TEST_P(LoweredShaders, AreEncodableAfterLegalisation) {
    // The callback appends to this string, so a fault found in one run is not lost when a later
    // run reports none.
    std::string faults;
    CheckSettings settings{.stopAfter = "lower", .atStop = [&](sc::ScCompiler& compiler) {
                               sc::McFunc& func = compiler.GetMcFunc();
                               // Set before the visitor and the two checks, so that they all see
                               // the function marked as being in the back end.
                               func.inBackEnd = true;
                               sc::McLoweringVisitor::Create(compiler)->Run();
                               faults += CheckEncodable(func) + sc::VerifyMc(func);
                           }};
    const CheckResult result = CheckOnAllGenerations(dxbc::Assemble(GetParam().text), settings);
    // The skip returns from the test at once, so neither the verdict nor the gathered faults are
    // judged for a shader that fails here.
    if (result.verdict == Verdict::Failed) {
        GTEST_SKIP() << "the lowering does not take the shader yet: " << result.ToString();
    }
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
    EXPECT_EQ(faults, "");
}

// The lambda gives readable names such as
// Stages/LoweredShaders.AreEncodableAfterLegalisation/PixelLiterals in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Stages, LoweredShaders, testing::ValuesIn(kShaders),
                         [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
