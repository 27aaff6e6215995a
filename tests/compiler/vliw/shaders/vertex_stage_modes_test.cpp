// One vertex shader under the stage modes that its client word can ask for: before the geometry stage its outputs go
// into the ring that the geometry shader reads its vertices from, and it exports nothing to the rasteriser; in the mode
// that asks for the primitive id it exports that id in x of one more parameter, after the outputs the shader declares,
// from the channel of r0 that the hardware loads it into.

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

constexpr uint32_t kLanes = 16;
// Dwords of a lane's ring: two output registers of four dwords.
constexpr uint32_t kRingDwords = 8;
constexpr uint32_t kPrimitiveBase = 100;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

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

struct VertexRun {
    uint32_t generation = 1;
    uint32_t level = 0;
    uint32_t stageMode = 0;
    bool beforeGeometry = false;
};

// Compiles the shader for `run` and runs one wave of it whose lane i has vertex id i and primitive id
// kPrimitiveBase + i / 3 (a list of triangles).
sim::vliw::VliwWave RunVertexShader(const VertexRun& run) {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(kVertexShader), {.vertexFetch = VertexFetchForm::None}, il),
              TranslateStatus::Ok);
    test::TestCompiler host(run.generation, ShaderStage::Vertex);
    if (run.beforeGeometry) {
        host.hwInfo.stage = HwStage::Export;
    }
    host.hwInfo.vliw.stageMode = run.stageMode;
    host.input.options.SetOptimisationLevel(run.level);
    const std::vector<uint32_t> words(il.words.begin(), il.words.end());
    host.input.il = words;
    EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

    sim::vliw::VliwGpu gpu(
        {.generation = run.generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
         .waveSize = kLanes});
    std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
    sim::vliw::VliwWave& wave = waves[0];
    if (run.beforeGeometry) {
        wave.ring.assign(kLanes, std::vector<uint32_t>(kRingDwords, 0));
    }
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        wave.SetRegister(0, lane, {lane, 0, kPrimitiveBase + lane / 3, 0});
    }
    if (host.output.code == nullptr) {
        return std::move(waves[0]);
    }
    const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code), host.output.codeSize / 4};
    gpu.RunGroup(image, waves);
    return std::move(waves[0]);
}

TEST(VliwVertexRing, AVertexShaderBeforeTheGeometryStageWritesItsOutputsToTheRing) {
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const uint32_t level : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
            const sim::vliw::VliwWave wave =
                RunVertexShader({.generation = generation, .level = level, .stageMode = 1, .beforeGeometry = true});
            ASSERT_EQ(wave.ring.size(), kLanes);
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                SCOPED_TRACE(testing::Message() << "lane " << lane);
                const float id = static_cast<float>(lane);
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

TEST(VliwVertexPrimitiveId, TheStageModeThatAsksForItAddsTheIdAsTheNextParameter) {
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const uint32_t level : {0u, 2u}) {
            for (const uint32_t mode : {0u, 2u}) {
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", level " << level << ", mode " << mode);
                const sim::vliw::VliwWave wave =
                    RunVertexShader({.generation = generation, .level = level, .stageMode = mode});
                const auto& parameters = wave.exports.parameter;
                ASSERT_EQ(parameters[0].size(), kLanes);
                EXPECT_EQ(parameters[0][3].value[1], Bits(9.0f));
                if (mode == 0) {
                    EXPECT_TRUE(parameters[1].empty());
                    continue;
                }
                ASSERT_EQ(parameters[1].size(), kLanes);
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    SCOPED_TRACE(testing::Message() << "lane " << lane);
                    EXPECT_EQ(parameters[1][lane].value[0], kPrimitiveBase + lane / 3);
                    EXPECT_EQ(parameters[1][lane].written & 1u, 1u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
