// Instructions that write memory slots, the global data share, or one channel at a time.

#include "compiler/il/decode/il_printer.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlSelect;

std::vector<const ScInst*> Writing(const Translation& translation, IrOp opcode, OperandKind kind) {
    std::vector<const ScInst*> found = translation.Find(opcode);
    std::erase_if(found, [&](const ScInst* inst) { return inst->Operand(0).kind != kind; });
    return found;
}

// Each export address depends on the one before, which keeps the exports in their order.
TEST(SpecialInstructions, MemoryExportsChainTheirAddresses) {
    const auto exportTo = [](uint32_t slot) {
        return IlInstruction(IlOp::MemoryExport,
                             {IlSrcOperand::Temp(1).Swizzled(Z, Y, X, W).Negated(), IlSrcOperand::Temp(2)})
            .Set(il::memory_export::kStream, 3)
            .Set(il::memory_export::kSlot, slot);
    };
    const Translation translation({exportTo(7), exportTo(2)}, ShaderStage::Vertex);
    ASSERT_EQ(translation.status, ScStatus::Ok);

    const std::vector<const ScInst*> addresses = translation.Find(IrOp::MadLegacyF32);
    ASSERT_EQ(addresses.size(), 2u);
    const std::pair<int, std::vector<OperandKind>> extraSources[] = {
        {4, {OperandKind::MemoryResource}},
        {5, {OperandKind::MemoryResource, OperandKind::ExportAddress}},
    };
    for (size_t i = 0; i < addresses.size(); ++i) {
        const ScInst& address = *addresses[i];
        ASSERT_EQ(address.srcCount, extraSources[i].first);
        EXPECT_EQ(address.Src(1).swizzle, Swizzle("xxxx"));
        EXPECT_TRUE(address.Src(1).negate);
        for (size_t extra = 0; extra < extraSources[i].second.size(); ++extra) {
            EXPECT_EQ(address.Src(4 + static_cast<int>(extra)).kind, extraSources[i].second[extra]);
        }
    }

    // A slot past the last is the first.
    const std::vector<const ScInst*> stores = Writing(translation, IrOp::Mov, OperandKind::Memory);
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0]->Operand(0).number, 0);
    EXPECT_EQ(stores[1]->Operand(0).number, 2);
}

TEST(SpecialInstructions, AttributeVertexReadsGoChannelByChannel) {
    const IlSrcOperand attribute = IlSrcOperand(IlRegType::Input, 1).Swizzled(W, Z, Y, X);
    const Translation translation(
        {IlDclInput(IlDstOperand(IlRegType::Input, 1), IlUsage::Generic, IlInterpolation::Constant),
         IlInstruction(IlOp::ReadAttributeVertex1, IlDstOperand::Temp(0).Masked(0b1010), {attribute})},
        ShaderStage::Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> reads = translation.Find(IrOp::InterpolateConstant);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0]->writeMask, WriteMask("y"));
    EXPECT_EQ(reads[0]->Src(1).swizzle, Swizzle("zzzz"));
    EXPECT_EQ(reads[1]->writeMask, WriteMask("w"));
    EXPECT_EQ(reads[1]->Src(1).swizzle, Swizzle("xxxx"));
    EXPECT_EQ(reads[0]->srcCount, 1);
    ASSERT_EQ(reads[1]->srcCount, 2);
    ASSERT_NE(reads[0]->Operand(0).value, nullptr);
    EXPECT_EQ(reads[1]->Src(2).value, reads[0]->Operand(0).value);
    for (const ScInst* read : reads) {
        EXPECT_EQ(read->payload.io.vertex, 1);
    }
}

// Whether the stream instructions lie in loops, and whether only there, decides how emits are counted.
TEST(SpecialInstructions, StreamInstructionsNoteTheirEnclosingStructures) {
    using enum IlOp;
    const struct {
        IlLines lines;
        FlagSet<CfgFlag> set;
    } cases[] = {
        {{Loop, Cut, Break, EndLoop}, {CfgFlag::EmitsInsideLoop, CfgFlag::EmitsOnlyInsideLoops}},
        {{Loop, Cut, Break, EndLoop, Cut}, {CfgFlag::EmitsInsideLoop, CfgFlag::EmitsOnlyInsideLoops}},
        {{Loop, Cut, Break, EndLoop, Emit}, {CfgFlag::EmitsInsideLoop}},
        {{On(IfNonZero, 1), Emit, EndIf}, {CfgFlag::EmitsInsideIf}},
        // A stream that the target does not serve is left out.
        {{On(IfNonZero, 1), IlInstruction(EmitStream).Control(2), EndIf}, {}},
    };
    for (const auto& test : cases) {
        const Translation translation(test.lines, ShaderStage::Geometry);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const FlagSet<CfgFlag> noted{CfgFlag::EmitsInsideLoop, CfgFlag::EmitsOnlyInsideLoops, CfgFlag::EmitsInsideIf};
        EXPECT_EQ(translation.Cfg().flags & noted, test.set) << IlProgramToText(IlProgram(test.lines));
    }
}

TEST(SpecialInstructions, SemaphoresNeedTheirDeclaration) {
    const auto semaphore = [](IlOp op, uint32_t id) { return IlInstruction(op).Set(il::semaphore::kId, id); };
    const IlLine declaration = semaphore(IlOp::DclSemaphore, 5);
    const Translation translation(
        {declaration, semaphore(IlOp::SemaphoreInit, 5).AddTrailingWords({9}), semaphore(IlOp::SemaphoreWait, 5)});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> init = translation.Find(IrOp::GwsInit);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]->payload.counter.index, 5);
    EXPECT_EQ(init[0]->payload.counter.value, 9);
    EXPECT_EQ(translation.Find(IrOp::GwsWait).size(), 1u);

    for (IlOp op : {IlOp::SemaphoreInit, IlOp::SemaphoreSignal, IlOp::SemaphoreWait}) {
        IlInstruction undeclared = semaphore(op, 6);
        if (op == IlOp::SemaphoreInit) {
            undeclared.AddTrailingWords({9});
        }
        EXPECT_EQ(Translation({declaration, undeclared}).status, ScStatus::InvalidProgram) << IlOpName(op);
    }
}

}  // namespace
}  // namespace yub::test
