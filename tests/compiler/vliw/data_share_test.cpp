// Accesses of the global data share's memory, compiled from the IL for the second lineage and run on the simulated
// VLIW GPU: the lanes of a wave take their turns in the order of the lanes, and a read after a write sees it.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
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

// With l0 = (0, 1, 4, 7) and l1 = (8, 12, 3, 9): 7 into the dword at byte 4, then o0.x = the dword at byte 0 as each
// lane's add of 1 found it, o0.y = the dword at byte 4, the unsigned maximum of the dword at byte 8 and 7, with no
// result, o0.z = that dword as each lane's exchange of it for 4 where it holds 7 found it, and 9 into the dword at
// byte 12 where it holds 3 (its new value in z of the packed register).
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
    IlLiteralDeclaration(1, {8, 12, kStart, 9}).EmitTokens(out);
    IlInstruction(IlOp::GdsStore, {four, seven}).EmitTokens(out);
    IlInstruction(IlOp::GdsAddRtn, IlDstOperand::Temp(0).Masked(0x1), {zero, one}).EmitTokens(out);
    IlInstruction(IlOp::GdsLoad, IlDstOperand::Temp(0).Masked(0x2), {four}).EmitTokens(out);
    const IlSrcOperand eight = IlSrcOperand::Literal(1).Replicated(IlSelect::X);
    IlInstruction(IlOp::GdsMaxU32, {eight, seven}).EmitTokens(out);
    IlInstruction(IlOp::GdsCompareExchange, IlDstOperand::Temp(0).Masked(0x4), {eight, seven, four}).EmitTokens(out);
    const IlSrcOperand l1 = IlSrcOperand::Literal(1);
    IlInstruction(IlOp::GdsCompareStore,
                  {l1.Replicated(IlSelect::Y), l1.Replicated(IlSelect::Z), l1.Replicated(IlSelect::W)})
        .EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output).Masked(0x7), {IlSrcOperand::Temp(0)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

constexpr uint32_t kNan = 0x7FC00000;
constexpr uint32_t kMinusZero = 0x80000000;

// The share's dwords as floats (5, 1, -0, NaN): o0.x = the dword at byte 0 as each lane's minimum with 2 found it;
// the maximum of the dword at byte 4 and 7.5, with no result; o0.y = the dword at byte 8 as each lane's exchange of
// it for 3 where it equals +0 found it (-0 equals +0 as a float, not as bits); a compare-store of 1 into the NaN at
// byte 12 where it equals NaN, which never holds; o0.z = the dword at byte 4 as each lane's maximum with 1 found it.
IlTokenVector PixelProgramOnFloats() {
    const IlSrcOperand l0 = IlSrcOperand::Literal(0);
    const IlSrcOperand l1 = IlSrcOperand::Literal(1);
    const IlSrcOperand l2 = IlSrcOperand::Literal(2);
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlLiteralDeclaration(0, {0, 4, 8, 12}).EmitTokens(out);
    IlLiteralDeclaration(1, {Bits(2.0f), Bits(7.5f), Bits(0.0f), Bits(3.0f)}).EmitTokens(out);
    IlLiteralDeclaration(2, {kNan, Bits(1.0f), 0, 0}).EmitTokens(out);
    IlInstruction(IlOp::GdsMinF32Rtn, IlDstOperand::Temp(0).Masked(0x1),
                  {l0.Replicated(IlSelect::X), l1.Replicated(IlSelect::X)})
        .EmitTokens(out);
    IlInstruction(IlOp::GdsMaxF32, {l0.Replicated(IlSelect::Y), l1.Replicated(IlSelect::Y)}).EmitTokens(out);
    IlInstruction(IlOp::GdsCompareExchangeF32, IlDstOperand::Temp(0).Masked(0x2),
                  {l0.Replicated(IlSelect::Z), l1.Replicated(IlSelect::Z), l1.Replicated(IlSelect::W)})
        .EmitTokens(out);
    IlInstruction(IlOp::GdsCompareStoreF32,
                  {l0.Replicated(IlSelect::W), l2.Replicated(IlSelect::X), l2.Replicated(IlSelect::Y)})
        .EmitTokens(out);
    IlInstruction(IlOp::GdsMaxF32Rtn, IlDstOperand::Temp(0).Masked(0x4),
                  {l0.Replicated(IlSelect::Y), l2.Replicated(IlSelect::Y)})
        .EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output).Masked(0x7), {IlSrcOperand::Temp(0)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

// The share's pairs at bytes 0, 8 and 16, each a 64-bit value of a low and a high dword: (5, 1) into the pair at
// byte 8; o0.xy = the pair at byte 0 as each lane's add of 1 found it (the carry reaches the high dword); o0.zw = the
// pair at byte 8; the signed minimum of the pair at byte 16 and -1, with no result.
IlTokenVector PixelProgramOnPairs() {
    using enum IlSelect;
    const IlSrcOperand l0 = IlSrcOperand::Literal(0);
    const IlSrcOperand l1 = IlSrcOperand::Literal(1);
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlLiteralDeclaration(0, {0, 8, 16, 1}).EmitTokens(out);
    IlLiteralDeclaration(1, {5, 1, 0xFFFFFFFF, 0}).EmitTokens(out);
    IlInstruction(IlOp::GdsStore64, {l0.Replicated(Y), l1.Swizzled(X, Y, X, Y)}).EmitTokens(out);
    IlInstruction(IlOp::GdsAdd64Rtn, IlDstOperand::Temp(0).Masked(0x3), {l0.Replicated(X), l0.Swizzled(W, X, W, X)})
        .EmitTokens(out);
    IlInstruction(IlOp::GdsLoad64, IlDstOperand::Temp(0).Masked(0xC), {l0.Replicated(Y)}).EmitTokens(out);
    IlInstruction(IlOp::GdsMinI64, {l0.Replicated(Z), l1.Replicated(Z)}).EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand::Temp(0)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

std::vector<uint32_t> Words(const IlTokenVector& il) {
    return {il.Words().begin(), il.Words().end()};
}

constexpr std::pair<uint32_t, uint32_t> kGenerationsAndLevels[] = {{5, 0}, {6, 0}, {5, 2}, {6, 2}};

// Compiles the pixel program and runs one wave of it over the share's dwords; the wave's pixel exports.
std::vector<sim::vliw::VliwExportValue> RunOnTheShare(uint32_t generation, uint32_t level,
                                                      const std::vector<uint32_t>& il, std::vector<uint32_t>& gds) {
    test::TestCompiler host(generation, ShaderStage::Pixel);
    host.hwInfo.stage = HwStage::Pixel;
    host.input.options.SetOptimisationLevel(level);
    host.input.il = il;
    EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
    if (!host.output.code) {
        return {};
    }
    sim::vliw::VliwGpu gpu({.generation = vliw::VliwGeneration::Second, .waveSize = kLanes});
    gpu.Shared().gds = gds;
    std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
    const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code), host.output.codeSize / 4};
    gpu.RunGroup(image, waves);
    gds = gpu.Shared().gds;
    return waves[0].exports.pixel[0];
}

TEST(VliwDataShare, LanesTakeTheirTurnsAndAReadSeesTheWriteBeforeIt) {
    for (const auto& [generation, level] : kGenerationsAndLevels) {
        SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
        std::vector<uint32_t> gds(4, kStart);
        const std::vector<sim::vliw::VliwExportValue> exported =
            RunOnTheShare(generation, level, Words(PixelProgramOnTheShare()), gds);
        ASSERT_EQ(exported.size(), kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            EXPECT_EQ(exported[lane].written & 0x7, 0x7);
            EXPECT_EQ(exported[lane].value[0], kStart + lane);
            EXPECT_EQ(exported[lane].value[1], 7u);
            EXPECT_EQ(exported[lane].value[2], lane == 0 ? 7u : 4u);
        }
        EXPECT_EQ(gds[0], kStart + kLanes);
        EXPECT_EQ(gds[1], 7u);
        EXPECT_EQ(gds[2], 4u);
        EXPECT_EQ(gds[3], 9u);
    }
}

TEST(VliwDataShare, FloatFormsCompareAsFloats) {
    for (const auto& [generation, level] : kGenerationsAndLevels) {
        SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
        std::vector<uint32_t> gds{Bits(5.0f), Bits(1.0f), kMinusZero, kNan};
        const std::vector<sim::vliw::VliwExportValue> exported =
            RunOnTheShare(generation, level, Words(PixelProgramOnFloats()), gds);
        ASSERT_EQ(exported.size(), kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            EXPECT_EQ(exported[lane].written & 0x7, 0x7);
            EXPECT_EQ(exported[lane].value[0], lane == 0 ? Bits(5.0f) : Bits(2.0f));
            EXPECT_EQ(exported[lane].value[1], lane == 0 ? kMinusZero : Bits(3.0f));
            EXPECT_EQ(exported[lane].value[2], Bits(7.5f));
        }
        EXPECT_EQ(gds, (std::vector<uint32_t>{Bits(2.0f), Bits(7.5f), Bits(3.0f), kNan}));
    }
}

TEST(VliwDataShare, PairsAreOneValueOfTwoDwords) {
    for (const auto& [generation, level] : kGenerationsAndLevels) {
        SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
        std::vector<uint32_t> gds{0xFFFFFFFF, 0, 0, 0, 7, 0};
        const std::vector<sim::vliw::VliwExportValue> exported =
            RunOnTheShare(generation, level, Words(PixelProgramOnPairs()), gds);
        ASSERT_EQ(exported.size(), kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane);
            const uint64_t before = 0xFFFFFFFFull + lane;
            EXPECT_EQ(exported[lane].written, 0xF);
            EXPECT_EQ(exported[lane].value[0], static_cast<uint32_t>(before));
            EXPECT_EQ(exported[lane].value[1], static_cast<uint32_t>(before >> 32));
            EXPECT_EQ(exported[lane].value[2], 5u);
            EXPECT_EQ(exported[lane].value[3], 1u);
        }
        EXPECT_EQ(gds, (std::vector<uint32_t>{0xF, 1, 5, 1, 0xFFFFFFFF, 0xFFFFFFFF}));
    }
}

// A compare or a masked or of pairs has no word on the second lineage (its address and its two 64-bit data do not fit
// one register), and the first lineage has no word for the share at all: the compile fails, and no access is left
// out of a program that compiles.
TEST(VliwDataShare, FormsWithoutAWordFailTheCompile) {
    const IlSrcOperand l0 = IlSrcOperand::Literal(0);
    const auto program = [&](IlOp op, bool returns, size_t sources) {
        IlTokenVector out;
        out.Append(IlProgramHeader(5, ShaderStage::Pixel));
        IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
        IlLiteralDeclaration(0, {0, 1, 2, 3}).EmitTokens(out);
        const IlSrcOperand a = l0.Replicated(IlSelect::X);
        const std::optional<IlDstOperand> dst =
            returns ? std::optional{IlDstOperand::Temp(0).Masked(0x3)} : std::nullopt;
        if (sources == 1) {
            IlInstruction(op, dst, {a}).EmitTokens(out);
        } else if (sources == 2) {
            IlInstruction(op, dst, {a, a}).EmitTokens(out);
        } else {
            IlInstruction(op, dst, {a, a, a}).EmitTokens(out);
        }
        IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand::Temp(0)}).EmitTokens(out);
        IlInstruction(IlOp::End).EmitTokens(out);
        return Words(out);
    };
    struct Case {
        IlOp op;
        bool returns;
        size_t sources;
        std::vector<uint32_t> generations;
    };
    const Case cases[] = {
        {IlOp::GdsCompareExchange64, true, 3, {5, 6}},
        {IlOp::GdsCompareStoreF64, false, 3, {5, 6}},
        {IlOp::GdsMaskOr64Rtn, true, 3, {5, 6}},
        {IlOp::GdsLoad64, true, 1, {1, 4}},
        {IlOp::GdsMaxF64, false, 2, {1, 4}},
        {IlOp::GdsLoad, true, 1, {1, 2, 3, 4}},
        {IlOp::GdsAddRtn, true, 2, {1, 4}},
        {IlOp::GdsMinF32, false, 2, {1, 4}},
        {IlOp::GdsCompareExchangeF32, true, 3, {1, 4}},
    };
    for (const Case& c : cases) {
        for (const uint32_t generation : c.generations) {
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << "IL opcode " << static_cast<uint32_t>(c.op) << ", generation "
                                                << generation << ", level " << level);
                test::TestCompiler host(generation, ShaderStage::Pixel);
                host.hwInfo.stage = HwStage::Pixel;
                host.input.options.SetOptimisationLevel(level);
                const std::vector<uint32_t> il = program(c.op, c.returns, c.sources);
                host.input.il = il;
                EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::UnsupportedInstruction);
            }
        }
    }
}

// What the VLIW lineages have no form of and the machine lineage has (the local data share's pairs and float forms, a
// signed division) fails the compile on them, never leaving the access or the result out while the compile succeeds;
// the machine lineage compiles the same program.
TEST(VliwDataShare, InstructionsTheLineageLeavesOutFailTheCompile) {
    const IlSrcOperand a = IlSrcOperand::Literal(0).Replicated(IlSelect::X);
    // Each of the instructions takes two sources.
    const auto program = [&](IlOp op, bool returns) {
        IlTokenVector out;
        out.Append(IlProgramHeader(5, ShaderStage::Compute));
        IlLiteralDeclaration(0, {0, 1, 2, 3}).EmitTokens(out);
        const std::optional<IlDstOperand> dst =
            returns ? std::optional{IlDstOperand::Temp(0).Masked(0x1)} : std::nullopt;
        IlInstruction(op, dst, {a, a}).EmitTokens(out);
        IlInstruction(IlOp::End).EmitTokens(out);
        return Words(out);
    };
    struct Case {
        IlOp op;
        bool returns;
    };
    const Case cases[] = {
        {IlOp::LdsStore64, false},
        {IlOp::LdsAdd64, false},
        {IlOp::LdsMaxF32Rtn, true},
        {IlOp::DivI32, true},
    };
    for (const Case& c : cases) {
        for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
            SCOPED_TRACE(testing::Message()
                         << "IL opcode " << static_cast<uint32_t>(c.op) << ", generation " << generation);
            test::TestCompiler host(generation, ShaderStage::Compute);
            const std::vector<uint32_t> il = program(c.op, c.returns);
            host.input.il = il;
            EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::UnsupportedInstruction);
        }
    }
    test::TestCompiler machine(15, ShaderStage::Compute);
    const std::vector<uint32_t> il = program(IlOp::DivI32, true);
    machine.input.il = il;
    EXPECT_EQ(machine.compiler.Compile(machine.input, machine.output), ScStatus::Ok);
}

}  // namespace
}  // namespace yub::sc
