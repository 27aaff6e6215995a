// Instructions that write memory slots, the global data share, or one channel at a time.

#include <algorithm>

#include "compiler/il/decode/il_printer.h"
#include "compiler/il/non_local_values.h"
#include "compiler/ir/subroutine_blocks.h"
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
        EXPECT_EQ(read->Payload().io.vertex, 1);
    }
}

// On the VLIW targets a thread's write to its own storage names the dword and the sharing mode, and needs both the
// storage and the group to be declared.
TEST(SpecialInstructions, AVliwPerThreadWriteNeedsItsStorageAndGroup) {
    const IlLine perThread = IlInstruction(IlOp::DclLdsPerThread).Control(4);
    const IlLine group = IlDclThreadGroup(64, 1, 1);
    constexpr uint32_t kDword = 3;
    constexpr uint32_t kSharing = 2;
    const IlLine store =
        IlInstruction(IlOp::LdsStorePerThread, IlDstOperand(IlRegType::Memory).Masked(0b0101), {IlSrcOperand::Temp(1)})
            .Control(kDword << 2 | kSharing);
    const Translation translation({perThread, group, store}, ShaderStage::Compute, {}, 5);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> writes = translation.Find(IrOp::VliwLocalWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->Payload().memory.offset, int32_t{kDword});
    EXPECT_EQ(writes[0]->Payload().memory.sharingMode, kSharing);
    EXPECT_EQ(writes[0]->writeMask, WriteMask("xz"));
    EXPECT_EQ(writes[0]->Operand(0).kind, OperandKind::Lds);

    for (const IlLines& lines : {IlLines{group, store}, IlLines{perThread, store}}) {
        EXPECT_EQ(Translation(lines, ShaderStage::Compute, {}, 5).status, ScStatus::Unsupported);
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

// Where the client names the rasterised streams by a mask, a stream instruction is kept for each stream in it.
TEST(SpecialInstructions, AStreamMaskSelectsTheStreamsServed) {
    const auto maskOfStreams0And3 = [](ScCompileInput& input) {
        input.hwInfo->streamOut.rasterisedMode = RasterisedStreamMode::Mask;
        input.hwInfo->streamOut.rasterised = 0b1001;
    };
    const Translation translation(
        {IlInstruction(IlOp::EmitStream).Control(3), IlInstruction(IlOp::EmitStream).Control(2),
         IlInstruction(IlOp::CutStream).Control(0)},
        ShaderStage::Geometry, maskOfStreams0And3);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> emits = translation.Find(IrOp::EmitVertex);
    ASSERT_EQ(emits.size(), 1u);
    EXPECT_EQ(emits[0]->Payload().io.stream, 3);
    EXPECT_EQ(emits[0]->writeMask, WriteMask("x"));
    EXPECT_EQ(emits[0]->Src(1).swizzle, Swizzle("xxxx"));
    EXPECT_EQ(translation.Find(IrOp::CutStrip).size(), 1u);
}

TEST(SpecialInstructions, SemaphoresNeedTheirDeclaration) {
    const auto semaphore = [](IlOp op, uint32_t id) { return IlInstruction(op).Set(il::semaphore::kId, id); };
    const IlLine declaration = semaphore(IlOp::DclSemaphore, 5);
    const Translation translation(
        {declaration, semaphore(IlOp::SemaphoreInit, 5).AddTrailingWords({9}), semaphore(IlOp::SemaphoreWait, 5)});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> init = translation.Find(IrOp::GwsInit);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]->Payload().counter.index, 5);
    EXPECT_EQ(init[0]->Payload().counter.value, 9);
    EXPECT_EQ(translation.Find(IrOp::GwsWait).size(), 1u);

    for (IlOp op : {IlOp::SemaphoreInit, IlOp::SemaphoreSignal, IlOp::SemaphoreWait}) {
        IlInstruction undeclared = semaphore(op, 6);
        if (op == IlOp::SemaphoreInit) {
            undeclared.AddTrailingWords({9});
        }
        EXPECT_EQ(Translation({declaration, undeclared}).status, ScStatus::InvalidProgram) << IlOpName(op);
    }
}

// A switch's selector is the reserved temporary of its depth, so switches at one depth share it; from a depth of 64
// on each takes a new one.
TEST(SpecialInstructions, SwitchSelectorsAreReservedByDepth) {
    constexpr uint32_t kDepth = 65;
    IlLines lines;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t depth = 0; depth < kDepth; ++depth) {
            lines.insert(lines.end(), {On(IlOp::Switch, 1), IlCase(0)});
        }
        for (uint32_t depth = 0; depth < kDepth; ++depth) {
            lines.insert(lines.end(), {IlOp::Break, IlOp::EndSwitch});
        }
    }
    const Translation translation(lines);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> selectors = Writing(translation, IrOp::Mov, OperandKind::Temp);
    ASSERT_EQ(selectors.size(), 2 * kDepth);
    for (uint32_t depth = 0; depth < kDepth; ++depth) {
        const int32_t first = selectors[depth]->Operand(0).number;
        const int32_t second = selectors[kDepth + depth]->Operand(0).number;
        EXPECT_EQ(first == second, depth < kDepth - 1) << depth;
    }
}

// The channel mask of a precise prefix is kept past the synchronisations and shared-memory writes, for the instruction
// after them, and dropped after the others.
TEST(SpecialInstructions, SomeKeepThePreciseMaskForTheNextInstruction) {
    const IlInstruction allowRefactoring =
        IlInstruction(IlOp::DclGlobalFlags).Set(il::dcl_global_flags::kRefactoringAllowed, true);
    const IlDstOperand stored = IlDstOperand(IlRegType::Memory).Masked(0b0001);
    const IlSrcOperand r0 = IlSrcOperand::Temp(0);
    const struct {
        IlLines lines;
        uint32_t generation;
        bool kept;
    } cases[] = {
        {{IlInstruction(IlOp::Sync).Set(il::sync::kLds, true).Precise(0b0001)}, 15, true},
        {{IlDclLds(2, 16), IlInstruction(IlOp::LdsStoreVector, stored, {r0, r0, r0}).Control(2).Precise(0b0001)},
         5,
         true},
        {{IlInstruction(IlOp::DclFunctionBody).AddTrailingWords({7}).Precise(0b0001)}, 15, false},
    };
    for (const auto& test : cases) {
        IlLines lines = {allowRefactoring};
        lines.insert(lines.end(), test.lines.begin(), test.lines.end());
        lines.push_back(IlInstruction(IlOp::AddF32, IlDstOperand::Temp(1).Masked(0b0001), {r0, r0}));
        const Translation translation(lines, ShaderStage::Compute, {}, test.generation);
        ASSERT_EQ(translation.status, ScStatus::Ok) << IlOpName(test.lines.back().Op());
        const std::vector<const ScInst*> sums = translation.Find(IrOp::AddF32);
        ASSERT_EQ(sums.size(), 1u);
        EXPECT_EQ(sums[0]->HasFlag(InstFlag::Precise), test.kept) << IlOpName(test.lines.back().Op());
    }
}

// A program whose calls stay calls.
struct CallingTranslation {
    explicit CallingTranslation(const IlLines& lines) {
        ScCompiler& compiler = host.Begin();
        compiler.AttemptRow().inlineCalls = false;
        const std::vector<uint32_t> program = IlProgram(lines);
        status = compiler.RunGuarded([&] {
            compiler.GetCfg().Initialize();
            IlReader reader(compiler, program);
            IlTranslator(compiler, reader).Translate();
        });
    }

    TestCompiler host;
    ScStatus status;
};

// Each block belongs to the function whose entry comes last before it in the block list: the main program's blocks
// to the entry, a subroutine's blocks (an IF inside it too) to the subroutine's entry.
TEST(SpecialInstructions, BlocksBelongToTheFunctionWhoseEntryPrecedesThem) {
    using enum IlOp;
    CallingTranslation translation(
        {IlCall(7), On(IfNonZero, 1), EndIf, EndMain, IlLabel(7), On(IfNonZero, 2), EndIf, Return});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.host.compiler.GetCfg();
    ASSERT_EQ(cfg.subroutines.Size(), 1u);
    const ScBlock* subroutine = cfg.subroutines[0];
    FindNonLocalValues(cfg);
    uint32_t inMain = 0;
    uint32_t inSubroutine = 0;
    bool pastSubroutine = false;
    for (const ScBlock* block : cfg.Blocks()) {
        pastSubroutine = pastSubroutine || block == subroutine;
        EXPECT_EQ(block->scopeRoot, pastSubroutine ? subroutine : cfg.entryBlock);
        ++(pastSubroutine ? inSubroutine : inMain);
    }
    // An IF header, its join and the exits beside the entries.
    EXPECT_GE(inMain, 3u);
    EXPECT_GE(inSubroutine, 3u);
}

// Two calls before the body, the first inside two IFs: one entry with both callers in their order, and only the
// innermost IF around a call stops being innermost. A return inside a loop is a return point; the last one ends the
// body with its exit, which comes after the main program's exit.
TEST(SpecialInstructions, CallsShareTheEntryOfTheirFunction) {
    using enum IlOp;
    const CallingTranslation translation({On(IfNonZero, 1), On(IfNonZero, 2), IlCall(7), EndIf, EndIf, IlCall(7),
                                          On(IfNonZero, 3), EndIf, EndMain, IlLabel(7), Loop, Return, EndLoop, Return});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const ScCfg& cfg = translation.host.compiler.GetCfg();
    ASSERT_EQ(cfg.subroutines.Size(), 1u);
    const auto* entry = cfg.subroutines[0]->As<ScSubrEntryBlock>();
    EXPECT_EQ(entry->label, 7u);
    ASSERT_NE(entry->subrExit, nullptr);

    std::vector<const ScBlock*> order(cfg.Blocks().begin(), cfg.Blocks().end());
    const auto at = [&](const ScBlock* block) { return std::ranges::find(order, block) - order.begin(); };
    ASSERT_EQ(entry->callers.Size(), 2u);
    EXPECT_LT(at(entry->callers[0]), at(entry->callers[1]));
    EXPECT_LT(at(cfg.exitBlock), at(entry));
    EXPECT_LT(at(entry), at(entry->subrExit));
    for (const ScCallBlock* call : entry->callers) {
        EXPECT_LT(call->SuccIndex(entry), 0);
    }

    std::vector<bool> innermost;
    for (const ScBlock* block : order) {
        if (const auto* header = block->As<ScIfHeader>()) {
            innermost.push_back(header->isInnermost);
        }
    }
    EXPECT_EQ(innermost, (std::vector<bool>{false, false, true}));

    size_t nested = 0;
    for (const ScInst* point : cfg.returnPoints) {
        nested += point->Is(IrOp::NestedReturn);
    }
    EXPECT_EQ(nested, 1u);
}

}  // namespace
}  // namespace yub::test
