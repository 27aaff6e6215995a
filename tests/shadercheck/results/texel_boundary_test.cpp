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

// Each thread samples `texture` on the boundary between two rows and, but for the first, two columns: the fourth at
// (0.5, 0.5).
std::string ProgramSampling(const char* texture) {
    return std::string(R"(cs_5_0
dcl_resource_texture2d (float,float,float,float) t0
dcl_resource_texture2d (float,float,float,float) t1
dcl_sampler s0, mode_default
dcl_uav_raw u0
dcl_input vThreadIDInGroup.x
dcl_temps 2
dcl_thread_group 8, 1, 1
utof r0.x, vThreadIDInGroup.x
mul r0.x, r0.x, l(0.125)
mov r0.y, l(0.5)
sample_l r1.xyzw, r0.xyxx, )") +
           texture + R"(.xyzw, s0, l(0.0)
ishl r0.z, vThreadIDInGroup.x, l(4)
store_raw u0.xyzw, r0.z, r1.xyzw
ret)";
}

// The machine code of the program that samples t1, run against the one that samples t0: a compiler that took the
// wrong slot.
TEST(TexelBoundary, ASampleOfTheWrongTextureIsCaught) {
    const std::vector<uint32_t> right = dxbc::Assemble(ProgramSampling("t0"));
    const std::vector<uint32_t> wrong = dxbc::Assemble(ProgramSampling("t1"));
    const ShaderLayout layout(dxbc::Decode(right));
    IlProgram planted;
    ASSERT_EQ(TranslateDxbcToIl(wrong,
                                {.flags = TranslationFlag::RangeBinding,
                                 .inputLayout = layout.inputElements,
                                 .bindingTable = &layout.bindingTable},
                                planted),
              TranslateStatus::Ok);
    const std::vector<uint32_t> plantedIl(planted.words.begin(), planted.words.end());
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        EXPECT_EQ(CheckShader(right, {.generation = generation}).verdict, Verdict::Match);
        const CheckResult result = CheckShader(right, {.generation = generation, .il = plantedIl});
        EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
    }
}

}  // namespace
}  // namespace yub::test
