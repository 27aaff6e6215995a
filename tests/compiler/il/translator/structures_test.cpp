#include "compiler/il/decode/il_printer.h"
#include "compiler/il/non_local_values.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "tests/compiler/il/reader/random_programs.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using namespace random_programs;

// The passes rely on the counts, and on every block but a loop's footer having a way into it.
void ExpectSoundStructures(const ScCfg& cfg) {
    std::map<const ScBlock*, int> jumps;
    std::vector<const ScLoopHeader*> open;
    int32_t level = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        // A loop knows from which serial number on the instructions of its body were made.
        if (block->IsLoopFooter() && !open.empty()) {
            open.pop_back();
        }
        for (const ScLoopHeader* loop : open) {
            for (const ScInst* inst : block->Insts()) {
                EXPECT_GE(inst->id, loop->firstInstId) << block->KindName();
            }
        }
        if (const auto* loop = block->As<ScLoopHeader>()) {
            EXPECT_LT(loop->control->id, loop->firstInstId);
            open.push_back(loop);
        }
        EXPECT_TRUE(block->IsEntry() || block->IsLoopFooter() || block->NumPreds() > 0) << block->KindName();
        EXPECT_EQ(block->nestLevel, level) << block->KindName();
        level += block->IsLoopHeader() - block->IsLoopFooter();
        if (const auto* jump = block->As<ScLoopJumpBlock>()) {
            ++jumps[jump->loop];
            EXPECT_EQ(jump->NumSuccs(), 1);
        } else if (block->IsPostLoopFooter()) {
            const auto* loop = block->StructureHeader()->As<ScLoopHeader>();
            EXPECT_EQ(loop->breakCount + loop->continueCount, jumps[loop]);
        }
    }
}

void ExpectSameMeaning(const IlLines& lines) {
    const std::vector<uint32_t> program = IlProgram(lines);
    SCOPED_TRACE(IlProgramToText(program));
    std::vector<IlInst> code;
    for (auto words = std::span(program).subspan(kIlHeaderWords); !words.empty();) {
        ASSERT_EQ(DecodeInst(words, code.emplace_back()), IlDecodeResult::Ok);
    }
    const Translation translation(lines);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ExpectSoundStructures(translation.Cfg());

    for (uint32_t run = 0; run < 12; ++run) {
        IrMachine machine(translation.Cfg());
        machine.unwrittenTemp = [&](int32_t number) { return RandomRegister(number, machine.marks.size(), run); };
        machine.Run();
        ASSERT_EQ(machine.marks, ControlFlowInterpreter(code, run).Run());
    }
}

IlInstruction Passed(uint32_t number) {
    return IlInstruction(LaneId, IlDstOperand::Temp(number));
}

TEST(IlStructures, KeepTheMeaningOfRandomControlFlow) {
    for (uint32_t seed = 0; seed < 200 && !HasFailure(); ++seed) {
        ExpectSameMeaning(ControlFlowGenerator(seed).Program());
    }
}

TEST(IlStructures, KeepTheMeaningWhenEveryArmJumps) {
    const IlLines bodies[] = {
        {On(IfZero, 1), Passed(2), Break, Else, Passed(3), Break, EndIf},
        {On(IfZero, 1), Passed(2), Continue, Else, Passed(3), Continue, EndIf},
        {On(IfZero, 1), Passed(2), Break, Else, Passed(3), Continue, EndIf},
        {On(IfZero, 1), On(IfZero, 2), Continue, Else, Break, EndIf, Else, Passed(3), EndIf},
        {On(Switch, 1), Default, Continue, EndSwitch},
        {On(Switch, 1), Default, On(BreakIfZero, 2), Passed(3), EndSwitch},
        {On(Switch, 1), IlCase(0), Passed(2), Break, IlCase(1), Continue, Default, Continue, EndSwitch},
        {On(Switch, 1), IlCase(0), On(BreakIfZero, 2), Continue, Default, Continue, EndSwitch},
        {On(Switch, 1), IlCase(0), Continue, Default, On(BreakIfZero, 2), Continue, EndSwitch},
    };
    for (const IlLines& body : bodies) {
        IlLines lines = {Loop, Passed(10), On(BreakIfZero, 11)};
        lines.insert(lines.end(), body.begin(), body.end());
        lines.insert(lines.end(), {Passed(12), EndLoop, Passed(13)});
        ExpectSameMeaning(lines);
    }
}

// The structures that a block lies in, read from the dominator tree, are those that the block list opens around it:
// every open header dominates it, and the innermost open one is its enclosing IF or loop. A footer belongs to its
// own structure, and what follows a structure is no longer in it.
void ExpectEnclosingStructuresFollowTheNesting(ScCfg& cfg) {
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    std::vector<const ScBlock*> open;
    for (const ScBlock* block : cfg.Blocks()) {
        const bool closes = block->IsIfFooter() || block->IsPostLoopFooter();
        if (closes) {
            ASSERT_FALSE(open.empty());
            ASSERT_EQ(open.back(), block->StructureHeader());
        }
        if (block->IsEntry() || block->idom) {
            const ScBlock* innermost = open.empty() ? nullptr : open.back();
            EXPECT_EQ(block->EnclosingIfOrLoopHeader(), innermost) << block->KindName() << " " << block->id;
            for (const ScBlock* header : open) {
                EXPECT_TRUE(header->Dominates(block)) << header->id << " " << block->id;
            }
        }
        if (closes) {
            open.pop_back();
        }
        if (block->IsIfHeader() || block->IsLoopHeader()) {
            open.push_back(block);
        }
    }
    EXPECT_TRUE(open.empty());
}

TEST(IlStructures, EnclosingStructuresFollowTheNesting) {
    for (uint32_t seed = 0; seed < 200 && !HasFailure(); ++seed) {
        const IlLines lines = ControlFlowGenerator(seed).Program();
        const Translation translation(lines);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        SCOPED_TRACE(seed);
        ExpectEnclosingStructuresFollowTheNesting(translation.Cfg());
    }
}

TEST(IlStructures, UnbalancedOnesFailTheCompile) {
    const IlLines programs[] = {{Else}, {EndLoop}, {On(IfZero, 0)}, {Loop, On(IfZero, 0), EndLoop, EndIf}, {ForkPhase}};
    for (const IlLines& lines : programs) {
        EXPECT_EQ(Translation(lines).status, ScStatus::InvalidProgram);
    }
}

std::vector<const ScBlock*> BlocksWhere(const ScCfg& cfg, bool (ScBlock::*is)() const) {
    std::vector<const ScBlock*> found;
    for (const ScBlock* block : cfg.Blocks()) {
        if ((block->*is)()) {
            found.push_back(block);
        }
    }
    return found;
}

// The shapes that jumps leave: the counts, edges and order of the blocks, not only the meaning.
TEST(IlStructures, JumpsShapeTheirBlocks) {
    // Both arms break: one break is left, after the block that follows the IF, and the footer is reached from the
    // arms.
    const Translation bothBreak({Loop, On(IfNonZero, 1), Break, Else, Break, EndIf, EndLoop});
    ASSERT_EQ(bothBreak.status, ScStatus::Ok);
    const std::vector<const ScBlock*> breaks = BlocksWhere(bothBreak.Cfg(), &ScBlock::IsBreak);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_TRUE(breaks[0]->prev->IsSimple());
    EXPECT_TRUE(breaks[0]->prev->prev->IsIfFooter());
    EXPECT_EQ(breaks[0]->prev->prev->NumPreds(), 2);
    EXPECT_EQ(breaks[0]->GetPred(0), breaks[0]->prev);

    // A body that ends in a break has no way to the footer, and the footer no back edge.
    const Translation endsInBreak({Loop, Passed(1), Break, EndLoop});
    ASSERT_EQ(endsInBreak.status, ScStatus::Ok);
    const auto* loop = BlocksWhere(endsInBreak.Cfg(), &ScBlock::IsLoopHeader).at(0)->As<ScLoopHeader>();
    EXPECT_EQ(loop->footer->NumPreds(), 0);
    EXPECT_EQ(loop->NumPreds(), 1);

    // Both arms continue: the continue put after the IF ends the body, so it goes, and its block is joined to the
    // footer. A continue outside every IF of its loop makes no block at all.
    for (const IlLines& lines : {IlLines{Loop, On(IfNonZero, 1), Continue, Else, Continue, EndIf, EndLoop},
                                 IlLines{Loop, Passed(1), Continue, EndLoop}}) {
        const Translation continued(lines);
        ASSERT_EQ(continued.status, ScStatus::Ok);
        EXPECT_TRUE(BlocksWhere(continued.Cfg(), &ScBlock::IsContinue).empty());
        const auto* header = BlocksWhere(continued.Cfg(), &ScBlock::IsLoopHeader).at(0)->As<ScLoopHeader>();
        EXPECT_EQ(header->footer->NumPreds(), 1);
        EXPECT_EQ(header->continueCount, 0);
    }

    // An IF without an else still gets an else arm, which has no place in the source.
    const Translation noElse({On(IfNonZero, 1), Passed(1), EndIf});
    ASSERT_EQ(noElse.status, ScStatus::Ok);
    const auto* header = BlocksWhere(noElse.Cfg(), &ScBlock::IsIfHeader).at(0)->As<ScIfHeader>();
    ASSERT_NE(header->elseArm, nullptr);
    EXPECT_EQ(header->elseArm->headMarker->srcPos, kSyntheticPos);
    EXPECT_EQ(header->footer->NumPreds(), 2);
}

// When both arms of an IF jump, the translation is left at the jump that moved behind it, and what follows up to the
// end of the loop is never run. Nothing of it is placed, in the jump's block or anywhere: neither what a program
// computes on the way to its destination nor the copy of a one-channel result to the other channels.
TEST(IlStructures, NothingIsPlacedAfterAJump) {
    using enum IlOp;
    const IlInstruction exp(ExpScalar, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)});
    const IlInstruction dot(Dot2F32, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1), IlSrcOperand::Temp(2)});
    for (const IlLines& lines : {IlLines{Loop, On(IfNonZero, 1), Break, Else, Break, EndIf, exp, dot, EndLoop},
                                 IlLines{Loop, On(IfNonZero, 1), Break, Else, Continue, EndIf, exp, dot, EndLoop}}) {
        const Translation translation(lines);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        for (const ScBlock* block : translation.Cfg().Blocks()) {
            if (block->IsBreak() || block->IsContinue()) {
                EXPECT_EQ(block->CountRealInsts(), 0) << block->KindName();
            }
        }
        EXPECT_TRUE(translation.Find(IrOp::Exp2F32).empty());
        EXPECT_TRUE(translation.Find(IrOp::Dot2AddF32).empty());
    }
}

// An IF is innermost until another opens inside it, outermost when none was open, also across a loop; its condition
// reads the channel that the source's x selects, in all four channels.
TEST(IlStructures, IfHeadersKnowTheirNesting) {
    using enum IlOp;
    using enum IlSelect;
    const IlInstruction swizzled(IfNonZero, {IlSrcOperand::Temp(1).Swizzled(Y, Z, W, X)});
    const Translation translation(
        {swizzled, On(IfZero, 2), EndIf, Loop, On(IfZero, 3), Break, EndIf, EndLoop, EndIf, On(IfNonZero, 4), EndIf});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    std::vector<std::pair<bool, bool>> flags;
    std::vector<const ScIfHeader*> headers;
    for (const ScBlock* block : BlocksWhere(translation.Cfg(), &ScBlock::IsIfHeader)) {
        headers.push_back(block->As<ScIfHeader>());
        flags.emplace_back(headers.back()->isInnermost, headers.back()->isOutermost);
    }
    EXPECT_EQ(flags, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {true, false}, {true, true}}));
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0]->cond->Payload().condition, CompareCondition::NonZero);
    EXPECT_EQ(headers[0]->cond->Src(1).swizzle, Swizzle("yyyy"));
    EXPECT_EQ(headers[1]->cond->Payload().condition, CompareCondition::Zero);
    EXPECT_EQ(headers[1]->outerIf, headers[0]);
}

TEST(IlStructures, HullPhasesShareTheirInstancesAmongTheThreads) {
    const struct {
        uint32_t instances;
        std::vector<BlockKind> expected;
    } cases[] = {
        {3, {}},
        {2, {BlockKind::IfHeader}},
        {6, {BlockKind::LoopHeader}},
        {4, {BlockKind::LoopHeader, BlockKind::IfHeader}},
    };
    for (const auto& test : cases) {
        const Translation translation({IlDclOutputControlPoints(3), ControlPointPhase, EndPhase,
                                       IlInstruction(ForkPhase).Control(test.instances), Passed(1), EndPhase},
                                      ShaderStage::Hull);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const ScBlock* body = translation.Cfg().valueTable->Find(OperandKind::Temp, 1)->FirstDef()->block;
        std::vector<BlockKind> around;
        for (const ScBlock* block = body; !block->IsBarrier(); block = block->prev) {
            if (!block->IsSimple()) {
                around.insert(around.begin(), block->Kind());
            }
        }
        EXPECT_EQ(around, test.expected) << test.instances;
    }
}

TEST(NonLocalValues, AreThoseThatABlockReadsBeforeItWritesThem) {
    const auto negate = [](uint32_t to, uint32_t from) {
        return IlInstruction(NegI32, IlDstOperand::Temp(to), {IlSrcOperand::Temp(from)});
    };
    const Translation translation({Passed(0), negate(1, 0), negate(2, 2), On(IfZero, 2), negate(3, 1), EndIf});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();
    FindNonLocalValues(cfg);
    for (int32_t number = 0; number < 4; ++number) {
        const ScOperand* value = cfg.valueTable->Find(OperandKind::Temp, number);
        EXPECT_EQ(cfg.nonLocalTemps->TestBit(value->tempIndex), number == 1 || number == 2) << number;
    }
    EXPECT_EQ(cfg.exitBlock->scopeRoot, cfg.entryBlock);
}

// A read of an input register by an index gets one more source, the stage's index base, when the stage has one; the
// other instructions keep their sources.
TEST(NonLocalValues, IndexedReadsTakeTheStagesIndexBase) {
    const IlIndex index = IlIndex::Relative(IlSrcOperand::Temp(1).Replicated(static_cast<IlSelect>(0)), 0);
    for (const bool withBase : {false, true}) {
        const Translation translation(
            {IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {IlSrcOperand(IlRegType::Input, 0, index)})},
            ShaderStage::Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        ScCfg& cfg = translation.Cfg();
        std::vector<std::pair<ScInst*, int>> reads;
        std::vector<std::pair<ScInst*, int>> others;
        ScInst* base = nullptr;
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                const bool read = inst->HasOpFlag(OpFlag::Project) && inst->DstKind() == OperandKind::TempIndexed &&
                                  !inst->Payload().indexOnly;
                (read ? reads : others).emplace_back(inst, inst->srcCount);
                base = !base && !read && inst->HasDst() ? inst : base;
            }
        }
        ASSERT_EQ(reads.size(), 1u);
        ASSERT_NE(base, nullptr);
        cfg.io.pixelInputLayoutInst = withBase ? base : nullptr;
        FindNonLocalValues(cfg);
        const auto& [read, before] = reads[0];
        EXPECT_EQ(read->srcCount, before + (withBase ? 1 : 0));
        if (withBase) {
            EXPECT_EQ(read->SrcValue(read->NumUntiedSrcs()), base->GetDst());
        }
        for (const auto& [inst, count] : others) {
            EXPECT_EQ(inst->srcCount, count);
        }
    }
}

// A write of an output or of memory defines no value, so what it names is read as coming from elsewhere.
TEST(NonLocalValues, AnExternalWriteDefinesNothing) {
    const IlInstruction negate(NegI32, IlDstOperand::Temp(1), {IlSrcOperand::Temp(0)});
    for (const bool external : {false, true}) {
        const Translation translation({Passed(0), negate});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        ScCfg& cfg = translation.Cfg();
        ScOperand* value = cfg.valueTable->Find(OperandKind::Temp, 0);
        if (external) {
            value->FirstDef()->SetFlag(InstFlag::ExternalDst);
        }
        FindNonLocalValues(cfg);
        EXPECT_EQ(cfg.nonLocalTemps->TestBit(value->tempIndex), external);
    }
}

}  // namespace
}  // namespace yub::test
