// A vertex shader whose client asks for the primitive id passes it on in x of one more parameter, after the outputs
// that the shader declares, from the channel of r0 that the hardware loads it into.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "compiler/include/compile_output.h"
#include "driver/shaderxlate/translate.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

// One vertex shader is compiled for stage modes 0 and 2 and run on a simulated wave whose r0 is
// filled in by hand. Mode 0 is the control: it must export o1 alone, while mode 2 must add a
// second parameter with the primitive id. The IL is translated once, and each combination of
// generation, level and mode gets its own compiler and GPU.
constexpr uint32_t kLanes = 16;
// Starting at 100 keeps the ids, 100 to 105 over 16 lanes, apart from the lane numbers 0 to 15, so
// a vertex id exported by mistake cannot pass.
constexpr uint32_t kPrimitiveBase = 100;

constexpr const char* kVertexShader =
    "vs_5_0\n"
    "dcl_input_sgv v0.x, vertex_id\n"
    "dcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\n"
    "dcl_temps 1\n"
    "utof r0.x, v0.x\n"
    "mov o0.xyzw, r0.xxxx\n"
    "mov o0.w, l(1.0)\n"
    "mul o1.xyzw, r0.xxxx, l(2.0, 3.0, 4.0, 5.0)\n"
    "ret\n";

TEST(VliwVertexPrimitiveId, TheStageModeThatAsksForItAddsTheIdAsTheNextParameter) {
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kVertexShader), {.vertexFetch = VertexFetchForm::None}, il),
              TranslateStatus::Ok);
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const uint32_t level : {0u, 2u}) {
            for (const uint32_t mode : {0u, 2u}) {
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", level " << level << ", mode " << mode);
                test::TestCompiler host(generation, ShaderStage::Vertex);
                host.hwInfo.vliw.stageMode = mode;
                host.input.options.SetOptimisationLevel(level);
                const std::vector<uint32_t> words(il.words.begin(), il.words.end());
                host.input.il = words;
                ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

                sim::vliw::VliwGpu gpu(
                    {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                     .waveSize = kLanes});
                std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
                sim::vliw::VliwWave& wave = waves[0];
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    // Three lanes in a row share an id, as the corners of a triangle in a list do:
                    // lanes 6, 7 and 8 all get 102. It sits in z, with the vertex id in x.
                    wave.SetRegister(0, lane, {lane, 0, kPrimitiveBase + lane / 3, 0});
                }
                const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code),
                                                      host.output.codeSize / 4};
                gpu.RunGroup(image, waves);
                const auto& parameters = wave.exports.parameter;
                ASSERT_EQ(parameters[0].size(), kLanes);
                // Lane 3, channel y of o1 is 3.0 * 3 = 9, which shows in both modes that the
                // shader's own output keeps parameter 0.
                EXPECT_EQ(parameters[0][3].value[1], std::bit_cast<uint32_t>(9.0f));
                if (mode == 0) {
                    EXPECT_TRUE(parameters[1].empty());
                    continue;
                }
                ASSERT_EQ(parameters[1].size(), kLanes);
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    SCOPED_TRACE(testing::Message() << "lane " << lane);
                    // The id is compared as an integer, since it has to pass through without a
                    // conversion to float.
                    EXPECT_EQ(parameters[1][lane].value[0], kPrimitiveBase + lane / 3);
                    // Bit 0 stands for x, so the value must come from a channel that the export
                    // really wrote.
                    EXPECT_EQ(parameters[1][lane].written & 1u, 1u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
