/*
 * Runs passes that finish a shader's exports on small hand-built programs and inspects the exit
 * block afterwards. The first three tests cover filling the missing position channels, splitting
 * exports by option and adding a default pixel colour. The last one ties each export to a resource
 * instruction that carries the export count. A shared helper reduces the exit block to the write
 * masks of its exports in order, so one comparison checks their number, order and channels.
 * Another helper adds root exports by hand.
 */
#include "compiler/passes/stage_exports.h"

#include "compiler/il/ir_builder.h"
#include "compiler/passes/export_resources.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

std::vector<WriteMask> ExportMasks(const ScCfg& cfg) {
    std::vector<WriteMask> masks;
    for (const ScInst* inst : cfg.exitBlock->Insts()) {
        if (inst->HasOpFlag(OpFlag::Export)) {
            masks.push_back(inst->writeMask);
        }
    }
    return masks;
}

TEST(StageExports, APositionGetsTheChannelsThatItLacks) {
    ValueProgram p(ShaderStage::Vertex);
    // Without a position write the pass fails the compile, and the guard turns that failure into
    // the status compared here.
    EXPECT_EQ(p.compiler.RunGuarded([&] { CompletePositionExport(nullptr, p.cfg); }),
              ScStatus::MissingProgramOrPosition);

    const ScInst* write = p.BoundMove({OperandKind::PositionExport, 0}, "xy");
    CompletePositionExport(p.cfg.exports.positionExportInst, p.cfg);
    // The write covers x and y, so the fill must supply z and w of the same register, with w being
    // 1. It stands first in the exit block, ahead of the export that reads the register. The
    // export itself is widened to all four channels, not joined by a second one.
    const ScInst* fill = p.cfg.exitBlock->FirstInst();
    EXPECT_EQ(fill->GetDst(), write->GetDst());
    EXPECT_EQ(fill->writeMask, WriteMask("zw"));
    EXPECT_EQ(std::bit_cast<float>(test::IrMachine(p.cfg).Source(*fill, 1, kChannelW)), 1.0f);
    EXPECT_EQ(ExportMasks(p.cfg), std::vector{kWriteAll});
}

// An export of temporary 1 from the exit block.
ScInst* AddExport(ValueProgram& p, OperandKind kind, WriteMask mask, int32_t number = 0) {
    ScInst* inst =
        IrBuilder(p.cfg, p.cfg.exitBlock).Emit(IrOp::Export, IrReg(kind, number).Write(mask), {IrReg::Temp(1)});
    // The splitting test expects each part to be a root, so the export it starts from has to be
    // one too.
    inst->MakeRoot();
    return inst;
}

TEST(StageExports, ExitExportsSplitAsTheOptionsAsk) {
    using enum OperandKind;
    struct Case {
        std::vector<Option> options;
        OperandKind kind;
        WriteMask mask;
        // The expected masks in exit-block order, for the VLIW generation only; the other
        // generation must keep `mask` whole.
        std::vector<WriteMask> parts;
    };
    // Splitting by channel turns xyw into x, y and w, and skips the unwritten z. Splitting at the
    // last channel needs both w and something before it, so xyz and a lone w stay whole. Point
    // size is left whole under either option, and position under the split at w.
    const Case cases[] = {
        {{Option::SplitExportsByChannel}, Varying, "xyw", {"x", "y", "w"}},
        {{Option::SplitExportsByChannel}, Varying, "z", {"z"}},
        {{Option::SplitExportsByChannel}, PointSizeExport, "xy", {"xy"}},
        {{Option::SplitExportsAtLastChannel}, Varying, kWriteAll, {"xyz", "w"}},
        {{Option::SplitExportsAtLastChannel}, Varying, "xyz", {"xyz"}},
        {{Option::SplitExportsAtLastChannel}, Varying, "w", {"w"}},
        {{Option::SplitExportsAtLastChannel}, PositionExport, kWriteAll, {kWriteAll}},
        {{Option::SplitExportsAtLastChannel}, PointSizeExport, kWriteAll, {kWriteAll}},
        // The split at w comes first.
        {{Option::SplitExportsAtLastChannel, Option::SplitExportsByChannel}, Varying, "xyw", {"xy", "w"}},
        {{}, Varying, kWriteAll, {kWriteAll}},
    };
    constexpr uint32_t kVliwGeneration = 5;
    constexpr uint32_t kMachineGeneration = 15;
    for (const Case& c : cases) {
        for (uint32_t generation : {kVliwGeneration, kMachineGeneration}) {
            SCOPED_TRACE(testing::Message() << ToUnderlying(c.kind) << " " << c.mask.Word() << " " << generation);
            ValueProgram p(ShaderStage::Vertex, generation);
            for (Option option : c.options) {
                p.compiler.SetSupportedFlag(option);
                p.compiler.SetEnabledFlag(option);
            }
            AddExport(p, c.kind, c.mask);
            SplitExitExports(p.cfg);
            // The machine code exports each target once, so that a part would stand for the whole there.
            EXPECT_EQ(ExportMasks(p.cfg), generation == kVliwGeneration ? c.parts : std::vector{c.mask});
            // Every part stays a root, so that what it exports is kept.
            for (const ScInst* inst : p.cfg.exitBlock->Insts()) {
                EXPECT_TRUE(p.cfg.rootSet.Contains(inst) && inst->IsRoot());
            }
        }
    }
}

TEST(StageExports, APixelShaderWithoutExportsExportsZeroColour) {
    ValueProgram p(ShaderStage::Pixel);
    AddDefaultPixelExport(p.cfg);
    ASSERT_EQ(ExportMasks(p.cfg), std::vector{kWriteAll});
    const ScInst* color = p.cfg.exports.colorExportInst;
    ASSERT_TRUE(color);
    EXPECT_EQ(color->DstKind(), OperandKind::ColorExport);
    for (int c = 0; c < kNumChannels; ++c) {
        EXPECT_EQ(std::bit_cast<float>(test::IrMachine(p.cfg).Source(*color, 1, c)), 0.0f);
    }
    // A second run must find the export made by the first and add nothing.
    AddDefaultPixelExport(p.cfg);
    EXPECT_EQ(ExportMasks(p.cfg).size(), 1u);

    // A shader that exports a colour itself gets nothing more.
    ValueProgram own(ShaderStage::Pixel);
    AddExport(own, OperandKind::ColorExport, kWriteAll);
    AddDefaultPixelExport(own.cfg);
    EXPECT_EQ(ExportMasks(own.cfg).size(), 1u);
    // The field stays null, as it records the default export and not the one added by hand above.
    EXPECT_FALSE(own.cfg.exports.colorExportInst);
}

// The resource instructions count their exports less one, and come first in the exit block.
TEST(ExportResources, EachExportDependsOnTheResourceOfItsKind) {
    using enum OperandKind;
    ValueProgram p(ShaderStage::Vertex);
    std::vector<const ScInst*> positions;
    for (OperandKind kind : {PositionExport, ClipDistance, CullDistance}) {
        positions.push_back(AddExport(p, kind, kWriteAll));
    }
    // The second parameter writes only x but still counts as one whole export.
    const std::vector<const ScInst*> parameters{AddExport(p, Varying, kWriteAll, 0), AddExport(p, Varying, "x", 1)};
    BindExportResources(p.cfg);
    const ScInst* position = p.cfg.exports.pResourceInst;
    const ScInst* parameter = p.cfg.exports.icResourceInst;
    ASSERT_TRUE(position && parameter);
    EXPECT_EQ(position->Opcode(), IrOp::PositionResource);
    EXPECT_EQ(parameter->Opcode(), IrOp::ParameterResource);
    EXPECT_EQ(p.cfg.exitBlock->FirstInst(), position);
    EXPECT_EQ(position->next, parameter);
    // Three position-class exports give 2, and two parameters give 1.
    EXPECT_EQ(position->Payload().immediate, 2);
    EXPECT_EQ(parameter->Payload().immediate, 1);
    for (const ScInst* inst : positions) {
        // Sources are numbered from 1, so `srcCount` indexes the last one, where the dependence on
        // the resource is appended.
        EXPECT_EQ(inst->GetOperandDef(inst->srcCount), position);
    }
    for (const ScInst* inst : parameters) {
        EXPECT_EQ(inst->GetOperandDef(inst->srcCount), parameter);
    }
    EXPECT_TRUE(p.cfg.HasFlag(CfgFlag::ExportResourcesBound));

    // With no exports at all, both resource instructions are still made and hold 0, so the count
    // less one does not drop to -1. In a pixel shader the second one is a colour resource instead
    // of a parameter resource.
    ValueProgram pixel(ShaderStage::Pixel);
    BindExportResources(pixel.cfg);
    EXPECT_EQ(pixel.cfg.exports.icResourceInst->Opcode(), IrOp::ColorResource);
    EXPECT_EQ(pixel.cfg.exports.icResourceInst->Payload().immediate, 0);
    EXPECT_EQ(pixel.cfg.exports.pResourceInst->Payload().immediate, 0);
}

}  // namespace
}  // namespace yub::sc
