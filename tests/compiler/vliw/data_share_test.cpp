// Accesses of the global data share's memory, compiled from the IL for the second lineage and run on the simulated
// VLIW GPU: the lanes of a wave take their turns in the order of the lanes, and a read after a write sees it.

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
constexpr uint32_t kStart = 3;  // Every dword of the share before the program.

// With l0 = (0, 1, 4, 7) and l1.x = 8: 7 into the dword at byte 4, then o0.x = the dword at byte 0 as each lane's add
// of 1 found it, o0.y = the dword at byte 4, the unsigned maximum of the dword at byte 8 and 7, with no result, and
// o0.z = that dword as each lane's exchange of it for 4 where it holds 7 found it.
IlTokenVector PixelProgramOnTheShare() {
    const IlSrcOperand l0 = IlSrcOperand::Literal(0);
    const IlSrcOperand zero = l0.Replicated(IlSelect::X);
    const IlSrcOperand one = l0.Replicated(IlSelect::Y);
    const IlSrcOperand four = l0.Replicated(IlSelect::Z);
    const IlSrcOperand seven = l0.Replicated(IlSelect::W);
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlLiteralDeclaration(0, {0, 1, 4, 7}).EmitTokens(out);
    IlLiteralDeclaration(1, {8, 0, 0, 0}).EmitTokens(out);
    IlInstruction(IlOp::GdsStore, {four, seven}).EmitTokens(out);
    IlInstruction(IlOp::GdsAddRtn, IlDstOperand::Temp(0).Masked(0x1), {zero, one}).EmitTokens(out);
    IlInstruction(IlOp::GdsLoad, IlDstOperand::Temp(0).Masked(0x2), {four}).EmitTokens(out);
    const IlSrcOperand eight = IlSrcOperand::Literal(1).Replicated(IlSelect::X);
    IlInstruction(IlOp::GdsMaxU32, {eight, seven}).EmitTokens(out);
    IlInstruction(IlOp::GdsCompareExchange, IlDstOperand::Temp(0).Masked(0x4), {eight, seven, four}).EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output).Masked(0x7), {IlSrcOperand::Temp(0)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

TEST(VliwDataShare, LanesTakeTheirTurnsAndAReadSeesTheWriteBeforeIt) {
    for (const auto& [generation, level] : {std::pair{5u, 0u}, {6u, 0u}, {5u, 2u}, {6u, 2u}}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
        test::TestCompiler host(generation, ShaderStage::Pixel);
        host.hwInfo.stage = HwStage::Pixel;
        host.input.options.SetOptimisationLevel(level);
        const IlTokenVector il = PixelProgramOnTheShare();
        const std::vector<uint32_t> words(il.Words().begin(), il.Words().end());
        host.input.il = words;
        ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

        sim::vliw::VliwGpu gpu({.generation = vliw::VliwGeneration::Second, .waveSize = kLanes});
        gpu.Shared().gds.assign(4, kStart);
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code), host.output.codeSize / 4};
        gpu.RunGroup(image, waves);

        const std::vector<sim::vliw::VliwExportValue>& exported = waves[0].exports.pixel[0];
        ASSERT_EQ(exported.size(), kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            EXPECT_EQ(exported[lane].written & 0x7, 0x7);
            EXPECT_EQ(exported[lane].value[0], kStart + lane);
            EXPECT_EQ(exported[lane].value[1], 7u);
            EXPECT_EQ(exported[lane].value[2], lane == 0 ? 7u : 4u);
        }
        const std::vector<uint32_t>& gds = gpu.Shared().gds;
        EXPECT_EQ(gds[0], kStart + kLanes);
        EXPECT_EQ(gds[1], 7u);
        EXPECT_EQ(gds[2], 4u);
        EXPECT_EQ(gds[3], kStart);
    }
}

}  // namespace
}  // namespace yub::sc
