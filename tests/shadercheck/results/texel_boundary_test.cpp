// Samples on texel boundaries, where either neighbouring texel is right, but a texel of another texture is not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/shader_layout.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Each thread samples a texture on the boundary between two rows and, but for the first, two columns: the fourth at
// (0.5, 0.5). `sampling` leaves the sample in r1.
std::string ProgramSampling(const std::string& sampling) {
    return R"(cs_5_0
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_sampler s0, mode_default
dcl_uav_raw u0
dcl_input vThreadIDInGroup.x
dcl_temps 3
dcl_thread_group 8, 1, 1
utof r0.x, vThreadIDInGroup.x
mul r0.x, r0.x, l(0.125)
mov r0.y, l(0.5)
)" + sampling +
           R"(
ishl r0.z, vThreadIDInGroup.x, l(4)
store_raw u0.xyzw, r0.z, r1.xyzw
ret)";
}

// The machine code of a wrong program run against the one that samples t0 on the boundaries: one that took the wrong
// slot, and one whose sample takes some channels from the texel on one side and the others from the texel on the
// other, each of which lies between the two.
TEST(TexelBoundary, ASampleOfAnotherTexelIsCaught) {
    const std::vector<uint32_t> right =
        dxbc::Assemble(ProgramSampling("sample_l r1.xyzw, r0.xyxx, t0.xyzw, s0, l(0.0)"));
    const ShaderLayout layout(dxbc::Decode(right));
    // The VLIW trial binds only the textures that the right program reads, so it fails the first outright.
    const std::pair<const char*, uint32_t> planted[] = {
        {"sample_l r1.xyzw, r0.xyxx, t1.xyzw, s0, l(0.0)", 13},
        {R"(add r2.xy, r0.xyxx, l(-0.001953125, -0.001953125, 0, 0)
sample_l r1.xyzw, r2.xyxx, t0.xyzw, s0, l(0.0)
add r2.xy, r0.xyxx, l(0.001953125, 0.001953125, 0, 0)
sample_l r2.xyzw, r2.xyxx, t0.xyzw, s0, l(0.0)
mov r1.yw, r2.yyyw)",
         1},
    };
    for (const auto& [wrong, first] : planted) {
        SCOPED_TRACE(wrong);
        for (uint32_t generation : {1u, 4u, 5u, 6u, 13u, 14u, 15u, 16u}) {
            if (generation < first) {
                continue;
            }
            SCOPED_TRACE(generation);
            // The VLIW chips bind resources by their slots, through no table.
            const TranslationOptions options = generation <= 6
                                                   ? TranslationOptions{.vertexFetch = VertexFetchForm::None}
                                                   : TranslationOptions{.flags = TranslationFlag::RangeBinding,
                                                                        .inputLayout = layout.inputElements,
                                                                        .bindingTable = &layout.bindingTable};
            IlProgram il;
            ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(ProgramSampling(wrong)), options, il), TranslateStatus::Ok);
            const std::vector<uint32_t> plantedIl(il.words.begin(), il.words.end());
            EXPECT_EQ(CheckShader(right, {.generation = generation}).verdict, Verdict::Match);
            const CheckResult result = CheckShader(right, {.generation = generation, .il = plantedIl});
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
        }
    }
}

}  // namespace
}  // namespace yub::test
