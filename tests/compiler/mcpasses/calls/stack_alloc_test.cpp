// Frame sizes, the depth of the stack and the arithmetic that replaces the stack instructions.

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/calls/call_graph.h"
#include "compiler/mcpasses/calls/stack_alloc_lowering.h"
#include "tests/compiler/mcpasses/calls/call_fixture.h"

namespace yub::test {
namespace {

constexpr uint32_t kWaveSize = 64;

// A main program and a subroutine whose frames are set up, before register allocation has sized them.
class StackLowering : public testing::Test {
protected:
    StackLowering() {
        p.StackMode();
        p.SetUpScratch();
        LowerCalls(p.func);
        for (const McRoutine* routine : p.func.routines) {
            for (const McBlock* block : {routine->head, routine->end}) {
                for (McInst* inst : block->Insts()) {
                    if (auto* stack = inst->TryAs<McStackInst>()) {
                        stackResults.emplace_back(stack->Opcode(), stack->role, inst->GetDst());
                    }
                }
            }
        }
    }

    McStackInst* Find(const McBlock* block, StackRole role) const {
        for (McInst* inst : block->Insts()) {
            if (auto* stack = inst->TryAs<McStackInst>(); stack && stack->role == role) {
                return stack;
            }
        }
        return nullptr;
    }
    // The instructions that now compute `result` from the stack pointer `from`, with their constants.
    static std::vector<std::pair<McOp, uint32_t>> Replacement(const McOperand* result, const McOperand* from) {
        std::vector<std::pair<McOp, uint32_t>> sequence;
        for (const McInst* inst = result->def; inst; inst = inst->SrcDef(0)) {
            sequence.insert(sequence.begin(), {inst->Opcode(), inst->NumSrcs() > 1 ? inst->SrcImm(1) : 0});
            if (inst->GetSrc(0) == from) {
                break;
            }
        }
        return sequence;
    }

    CallProgram p;
    std::vector<std::tuple<McOp, StackRole, McOperand*>> stackResults;
};

TEST_F(StackLowering, FramesAreSizedAndTheStackReservedAboveOtherScratch) {
    p.compiler.GetLayout().AddScratchRegion(5, 1);
    p.main->signature->callArea->size = 8;
    p.main->signature->callArea->alignment = 32;
    p.signature->spills.slotDwords = 3;
    const McOperand* mainSetup = Find(p.entry, StackRole::PointerSetup)->GetDst();
    const McOperand* mainFrame = Find(p.entry, StackRole::Frame)->GetDst();
    const McOperand* subSetup = Find(p.subHead, StackRole::PointerSetup)->GetDst();
    const McOperand* subFrame = Find(p.subHead, StackRole::Frame)->GetDst();
    const McOperand* subRelease = Find(p.subEnd, StackRole::Frame)->GetDst();

    EXPECT_TRUE(LowerStackAlloc(p.func));

    // The main program's frame holds its call area, with room to align it: 8 + 15, rounded up to 16. The
    // subroutine's holds its three spill slots.
    const uint32_t mainBytes = 32, subBytes = 16;
    // Five dwords of other scratch memory put the stack at 32 bytes, and its region covers the gap.
    const ShaderRegLayout& layout = p.compiler.GetLayout();
    ASSERT_EQ(layout.scratchRegions.Size(), 2u);
    EXPECT_EQ(layout.scratchRegions[1].startOffset, 5u);
    EXPECT_EQ(layout.ScratchEnd() * 4, 32 + mainBytes + subBytes);
    EXPECT_FALSE(layout.unboundedStack);
    EXPECT_FALSE(p.func.noStackFrame);

    using Sequence = std::vector<std::pair<McOp, uint32_t>>;
    EXPECT_EQ(Replacement(mainSetup, p.func.ScratchOffsetInst()->GetDst()), (Sequence{{SAddU32, 32 * kWaveSize}}));
    const uint32_t mask = 32 * kWaveSize - 1;
    EXPECT_EQ(Replacement(mainFrame, mainSetup),
              (Sequence{{SAddU32, mainBytes * kWaveSize}, {SAddU32, mask}, {SAndn2B32, mask}}));
    EXPECT_EQ(Replacement(subFrame, subSetup), (Sequence{{SAddU32, subBytes * kWaveSize}}));
    // The release restores the stack pointer of entry, which the set-up copies.
    EXPECT_EQ(Replacement(subRelease, subSetup), (Sequence{{SMovB32, 0}}));
    EXPECT_TRUE(subSetup->def->Is(SMovB32));
    for (const auto& [opcode, role, result] : stackResults) {
        EXPECT_FALSE(result->def->Is(StackAlloc, StackDealloc));
        EXPECT_TRUE(result->def->IsLive());
    }
    EXPECT_EQ(VerifyMc(p.func), "");
}

// An empty frame moves the stack pointer by nothing, as a move, but an alignment above 16 still rounds it up.
TEST_F(StackLowering, AnEmptyFrameIsAMoveThatStillRoundsToItsAlignment) {
    p.main->signature->callArea->alignment = 64;
    p.signature->spills.slotDwords = 1;
    const McOperand* mainSetup = Find(p.entry, StackRole::PointerSetup)->GetDst();
    const McOperand* mainFrame = Find(p.entry, StackRole::Frame)->GetDst();
    EXPECT_TRUE(LowerStackAlloc(p.func));
    using Sequence = std::vector<std::pair<McOp, uint32_t>>;
    const uint32_t mask = 64 * kWaveSize - 1;
    EXPECT_EQ(Replacement(mainFrame, mainSetup), (Sequence{{SMovB32, 0}, {SAddU32, mask}, {SAndn2B32, mask}}));
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST_F(StackLowering, WithoutFramesThereIsNoStack) {
    const McOperand* mainSetup = Find(p.entry, StackRole::PointerSetup)->GetDst();
    const McOperand* mainFrame = Find(p.entry, StackRole::Frame)->GetDst();
    EXPECT_TRUE(LowerStackAlloc(p.func));
    EXPECT_TRUE(p.func.noStackFrame);
    EXPECT_EQ(p.compiler.GetLayout().ScratchEnd(), 0u);
    EXPECT_TRUE(mainSetup->def->Is(SMovB32) && mainSetup->def->SrcIsImm(0));
    EXPECT_EQ(mainSetup->def->SrcImm(0), 0u);
    EXPECT_TRUE(mainFrame->def->Is(SMovB32));
    EXPECT_EQ(mainFrame->def->GetSrc(0), mainSetup);
}

TEST_F(StackLowering, RecursionOrAnUnknownCalleeLeaveTheDepthUnbounded) {
    for (const bool recursive : {true, false}) {
        CallProgram q;
        q.StackMode();
        q.SetUpScratch();
        LowerCalls(q.func);
        if (recursive) {
            McInst* call = McBuilder::AtEnd(q.subHead).EmitInst(Call, {McDst::Scalar(8)});
            call->SetSrcBlockRef(0, q.subHead);
            call->SetSrc1ObjectRef(q.signature);
            q.subHead->LinkCallSite(q.sub);
        } else {
            q.body->UnlinkCallSite();
        }
        McCallGraph graph(q.func);
        graph.Build();
        EXPECT_EQ(graph.MaxStackDepth(16), McCallGraph::kUnboundedDepth);
        EXPECT_EQ(graph.foundRecursion, recursive);
        EXPECT_EQ(graph.unresolvedCall, !recursive);
        EXPECT_TRUE(q.compiler.GetLayout().unboundedStack);
    }
}

TEST(CallGraph, DepthIsTheDeepestChainOfFrames) {
    CallProgram p;
    p.StackMode();
    p.SetUpScratch();
    LowerCalls(p.func);
    p.main->signature->localArea->size = 20;  // One 16-byte step and a part of another.
    p.signature->spills.laneSlots = 65;       // Two dwords of lane slots.
    p.signature->spills.laneSlotsBase = 64;   // One of them the caller's.
    McCallGraph graph(p.func);
    graph.Build();
    ASSERT_EQ(graph.nodes.Size(), 2u);
    EXPECT_EQ(graph.FrameSize(*graph.entry, 16), 32u);
    EXPECT_EQ(graph.FrameSize(**graph.nodes.Find(p.signature->id), 16), 16u);
    EXPECT_EQ(graph.MaxStackDepth(16), 48u);
    EXPECT_FALSE(graph.foundRecursion || graph.unresolvedCall);
}

}  // namespace
}  // namespace yub::test
