// A vertex shader before the geometry stage: its outputs go into the ring that the geometry shader reads its
// vertices from, each output register r of a lane's vertex at dwords 4r to 4r + 3 of the lane's ring, and it
// exports nothing to the rasteriser.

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

// A vertex shader is compiled for the hardware's export stage and run on one simulated wave, after
// which each lane's ring is compared whole with the eight dwords that o0 and o1 should leave
// there. The rings and the vertex ids in r0 must be set up before RunGroup. The empty position and
// parameter exports at the end show that the outputs went to the ring instead of the rasteriser,
// not to both.
constexpr uint32_t kLanes = 16;
// Dwords of a lane's ring: two output registers of four dwords.
constexpr uint32_t kRingDwords = 8;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The second mov replaces o0.w, so one dword of the ring is the same in every lane whatever its
// id.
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

TEST(VliwVertexRing, AVertexShaderBeforeTheGeometryStageWritesItsOutputsToTheRing) {
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kVertexShader), {.vertexFetch = VertexFetchForm::None}, il),
              TranslateStatus::Ok);
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const uint32_t level : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
            test::TestCompiler host(generation, ShaderStage::Vertex);
            // The shader is still compiled as a vertex shader; the hardware stage and the stage
            // mode together place it before the geometry stage.
            host.hwInfo.stage = HwStage::Export;
            host.hwInfo.vliw.stageMode = 1;
            host.input.options.SetOptimisationLevel(level);
            const std::vector<uint32_t> words(il.words.begin(), il.words.end());
            host.input.il = words;
            ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

            sim::vliw::VliwGpu gpu(
                {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                 .waveSize = kLanes});
            std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
            sim::vliw::VliwWave& wave = waves[0];
            // Each lane has a ring of its own, cleared to zero, so a dword that the shader fails
            // to write reads as 0 and fails the comparison wherever a nonzero value is due.
            wave.ring.assign(kLanes, std::vector<uint32_t>(kRingDwords, 0));
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                wave.SetRegister(0, lane, {lane, 0, 0, 0});
            }
            const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code),
                                                  host.output.codeSize / 4};
            gpu.RunGroup(image, waves);
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                SCOPED_TRACE(testing::Message() << "lane " << lane);
                const float id = static_cast<float>(lane);
                // o0 fills dwords 0 to 3 and o1 dwords 4 to 7. Lane 3 must hold 3, 3, 3, 1, 6, 9,
                // 12, 15 as floats; in lane 0 only dword 3 is nonzero.
                const std::vector<uint32_t> expected{Bits(id),        Bits(id),        Bits(id),
                                                     Bits(1.0f),      Bits(2.0f * id), Bits(3.0f * id),
                                                     Bits(4.0f * id), Bits(5.0f * id)};
                EXPECT_EQ(wave.ring[lane], expected);
            }
            EXPECT_TRUE(wave.exports.position[0].empty());
            EXPECT_TRUE(wave.exports.parameter[0].empty());
        }
    }
}

}  // namespace
}  // namespace yub::sc
