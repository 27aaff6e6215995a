// The IL's reads of where a wave runs, on the simulated VLIW GPU: the unit is the SIMD and the slot the wave, each
// numbered within its shader engine, as these chips number them.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLanes = 16;

// Where each wave of the group is dispatched.
struct Placement {
    uint32_t shaderEngine;
    uint32_t simd;
};
constexpr Placement kPlacements[] = {{2, 1}, {1, 3}, {0, 0}};

// o0.x = the unit, o0.y = the wave slot.
IlTokenVector PixelProgramReadingIds() {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlInstruction(IlOp::HwUnitId, IlDstOperand(IlRegType::Output).Masked(0x1)).EmitTokens(out);
    IlInstruction(IlOp::HwWaveSlot, IlDstOperand(IlRegType::Output).Masked(0x2)).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

TEST(VliwHardwareIds, EachWaveReadsTheSimdAndTheWaveItWasDispatchedTo) {
    for (const auto& [generation, level] :
         {std::pair{1u, 0u}, {2u, 0u}, {3u, 0u}, {4u, 0u}, {5u, 0u}, {6u, 0u}, {1u, 2u}, {5u, 2u}}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
        test::TestCompiler host(generation, ShaderStage::Pixel);
        host.hwInfo.stage = HwStage::Pixel;
        host.input.options.SetOptimisationLevel(level);
        const IlTokenVector il = PixelProgramReadingIds();
        const std::vector<uint32_t> words(il.Words().begin(), il.Words().end());
        host.input.il = words;
        ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

        constexpr uint32_t kWaves = std::size(kPlacements);
        sim::vliw::VliwGpu gpu(
            {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes,
             .wavesPerGroup = kWaves});
        std::vector<sim::vliw::VliwWave> waves(kWaves, gpu.NewWave());
        for (uint32_t w = 0; w < kWaves; ++w) {
            waves[w].shaderEngineId = kPlacements[w].shaderEngine;
            waves[w].simdId = kPlacements[w].simd;
        }
        const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code), host.output.codeSize / 4};
        gpu.RunGroup(image, waves);

        // These chips count no SIMD or wave of the engines before: each number is the one within the engine.
        for (uint32_t w = 0; w < kWaves; ++w) {
            const std::vector<sim::vliw::VliwExportValue>& exported = waves[w].exports.pixel[0];
            ASSERT_EQ(exported.size(), kLanes);
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                SCOPED_TRACE(testing::Message() << "wave " << w << ", lane " << lane);
                EXPECT_EQ(exported[lane].written & 0x3, 0x3);
                EXPECT_EQ(exported[lane].value[0], kPlacements[w].simd);
                EXPECT_EQ(exported[lane].value[1], w);
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
