// Branch clean-up, in two sweeps over the blocks in layout order.
//
// The first sweep looks at each block's last instruction: it threads the branch through chains of blocks that hold
// nothing or only an s_branch, deletes a branch to the block that the wave falls into anyway, and deletes an
// s_cbranch_execz that skips no more than a few vector ALU instructions, which then run without lanes. Where the
// skipped arm is empty, the mask write before the branch may be dead, or may fold with the save at the end of the if.
//
// The second sweep deletes the branches to the fall-through block again, the s_branch trampolines that threading left
// behind, and turns a conditional branch over an s_branch into the inverted branch to that s_branch's target. Then it
// rotates a loop whose head compares a stepped counter and leaves: the test moves to the end of the block before the
// loop, on the counter's first value, and a copy of it on the stepped counter takes the place of the latch's jump back,
// so that each trip runs one branch fewer. The compare writes its registers only where they are dead: at the end of
// the block before the loop, which leads only into the head, and at the end of the latch, where the head's compare
// would overwrite them anyway. The exit must take no phi copies, and the latch must fall through into it.
//
// Needs: allocated registers; the layout is final. Keeps: every successor, predecessor and jump list, which later
// passes and the assembler's wait and hazard tracking read as the ways the wave can go; those ways stay the same,
// but for a rotated loop, which leaves to its exit from the block before it and from the latch instead of from the
// block of its test.

#include "compiler/mcpasses/cleanup/branch_cleanup.h"

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kMaxThreadingSteps = 16;
// An arm this short costs less to run without lanes than to skip.
constexpr uint32_t kMaxSkippedInsts = 4;

McBlock* NextInLayout(const McBlock& block) {
    return block.Next();
}

// A branch whose target is a block reference in source 0. Forks and joins keep a stack of masks and control
// pseudo-instructions change masks of their own, so those are never deleted or retargeted.
bool IsPlainBranch(const McInst& inst) {
    return inst.IsBranch() && inst.Kind() != McKind::Control && !inst.Is(SCbranchFork, SCbranchGFork, SCbranchJoin) &&
           inst.SrcKind(0) == McOperandKind::BlockRef;
}

McBlock* Target(const McInst& branch) {
    return branch.SrcBlock(0);
}

bool HasScalarDst(const McInst& inst) {
    return inst.GetDstKind(0) == McOperandKind::ScalarReg;
}

bool HoldsOnlyPhis(const McBlock& block) {
    return std::ranges::all_of(block.Insts(), [](const McInst* inst) { return inst->IsPhi(); });
}

// An empty block that the wave passes through to the next one.
bool IsPassThrough(const McBlock& block) {
    return block.Empty() && block.NumPreds() == 1 && block.NumSuccs() == 1 && block.auxPreds.Empty() &&
           block.auxSuccs.Empty();
}

McBlock* SkipPassThroughs(McBlock* block) {
    while (block && IsPassThrough(*block)) {
        block = block->GetSucc(0);
    }
    return block;
}

bool HoldsPhis(const McBlock& block) {
    return block.FirstInst() && block.FirstInst()->IsPhi();
}

bool LiesIn(const McBlock& block, const McLoopRegion& loop) {
    return block.region && block.region->IsEnclosedBy(&loop);
}

// Whether `step` adds an immediate to `counter`, or takes one from it, and writes the counter's own register.
bool IsInPlaceImmediateStep(const McInst& step, const McOperand* counter) {
    int at = -1;
    if (step.Is(SAddI32, SAddU32, VAddCoU32, VAddI32, VAddU32)) {
        at = step.GetSrc(0) == counter ? 0 : (step.GetSrc(1) == counter ? 1 : -1);
    } else if (step.Is(SSubI32, SSubU32, VSubCoU32, VSubI32, VSubU32)) {
        at = step.GetSrc(0) == counter ? 0 : -1;
    } else if (step.Is(VSubrevCoU32, VSubrevU32)) {
        at = step.GetSrc(1) == counter ? 1 : -1;
    }
    if (at < 0 || step.NumSrcs() != 2 || !step.SrcIsImm(1 - at) || counter->IsVirtual()) {
        return false;
    }
    const McOperand* dst = step.GetDst(0);
    return dst && dst->kind == counter->kind &&
           counter->number + static_cast<int32_t>(step.GetSrcByteOffset(at) / 4) == dst->number;
}

// Whether `second` runs right after `first`: next in the block, or first in a block that the wave can only reach from
// `first`'s, through empty blocks.
bool FollowsDirectly(const McInst& first, const McInst& second) {
    if (first.Next() == &second) {
        return true;
    }
    const McBlock& from = *first.Block();
    const McBlock& to = *second.Block();
    return !first.Next() && !second.Prev() && from.NumSuccs() == 1 && from.auxSuccs.Empty() &&
           SkipPassThroughs(from.GetSucc(0)) == &to && to.NumPreds() == 1 && to.auxPreds.Empty();
}

// What the wave does with no active lane: nothing, unless it writes scalar registers or lanes whatever the mask.
bool RunsHarmlesslyWithoutLanes(const McInst& inst) {
    if (inst.IsScalarUnit() || !inst.IsAlu() || inst.Has(McFlag::WritesInactiveLanes) || inst.Is(VWritelaneB32) ||
        inst.WritesCondition() || inst.Kind() == McKind::DivFmas) {
        return false;
    }
    return std::ranges::all_of(inst.Dsts(), [](const McOperand* dst) { return !dst || dst->IsVectorKind(); });
}

// Whether anything reads EXEC before `inst`, including the vector unit, which runs under it.
bool DependsOnExec(const McInst& inst) {
    return inst.IsVectorUnit() || ReadsExec(inst) || inst.IsKill() ||
           inst.Is(SSendmsg, SCbranchFork, Call, STrap, SCbranchExecz, SCbranchExecnz);
}

class BranchCleanupPass {
public:
    explicit BranchCleanupPass(McFunc& func)
        : func_(func), compiler_(func.Compiler()), targeted_(compiler_.GetPassArena()) {}

    uint32_t Run() {
        for (McBlock* block : func_.Blocks()) {
            FirstSweep(*block);
        }
        NoteTargets();
        for (McBlock* block : func_.Blocks()) {
            SecondSweep(*block);
        }
        return changes_;
    }

private:
    void FirstSweep(McBlock& block) {
        McInst* branch = block.LastInst();
        if (!branch || !IsPlainBranch(*branch)) {
            return;
        }
        Thread(*branch);
        if (branch->Is(SCbranchExecz)) {
            RemoveSkip(block, branch);
        } else if (FallsThroughTo(block, Target(*branch))) {
            DeleteKeepingDst(block, branch);
        }
    }

    // Through empty blocks and blocks that only hold an s_branch. A branch without registers of its own for the long
    // form is not led through one that has them: those registers may be live where it stands.
    void Thread(McInst& branch) {
        McBlock* const target = Target(branch);
        McBlock* final = nullptr;
        McLoopRegion* threadedLoop = nullptr;
        McBlock* at = target;
        for (uint32_t step = 0; at && step < kMaxThreadingSteps; ++step) {
            if (HoldsOnlyPhis(*at)) {
                if (at->NumSuccs() != 1 || !at->auxSuccs.Empty() || !FallsThroughTo(*at, at->GetSucc(0))) {
                    break;
                }
                at = at->GetSucc(0);
                continue;
            }
            const McInst* hop = at->LastInst();
            if (!hop->Is(SBranch) || hop->Prev() || hop->SrcKind(0) != McOperandKind::BlockRef) {
                break;
            }
            McBlock* next = Target(*hop);
            if (next == final || (HasScalarDst(*hop) && !HasScalarDst(branch))) {
                break;
            }
            McLoopRegion* loop = at->region ? at->region->TryAs<McLoopRegion>() : nullptr;
            if (loop && next->region == loop && loop->latch == at && loop->head == next) {
                threadedLoop = loop;
            }
            final = next;
            at = next;
        }
        if (final && final != target) {
            if (threadedLoop) {
                threadedLoop->backEdgeThreaded = true;
            }
            branch.SetSrcBlockRef(0, final);
        }
    }

    static bool FallsThroughTo(const McBlock& block, const McBlock* target) {
        for (const McBlock* at = NextInLayout(block); at; at = NextInLayout(*at)) {
            if (at == target) {
                return true;
            }
            if (!at->Empty()) {
                return false;
            }
        }
        return false;
    }

    // The registers that a long branch was given keep a definition.
    void DeleteKeepingDst(McBlock& block, McInst* branch) {
        if (HasScalarDst(*branch)) {
            McInst* undefined = CreateMcInst(compiler_, Undefined);
            undefined->SetDstOperand(0, branch->GetDst(0));
            block.InsertInstBeforeExitOps(undefined);
        }
        branch->RemoveAndDestroy();
        ++changes_;
    }

    struct SkippedArm {
        McBlock* arm = nullptr;
        uint32_t insts = 0;
        bool fold = false;  // The arm is empty, and the mask write before the branch may go.
    };

    void RemoveSkip(McBlock& block, McInst* branch) {
        auto* region = block.region ? block.region->TryAs<McTwoWayRegion>() : nullptr;
        if (!region) {
            return;
        }
        const SkippedArm skipped =
            region->head == &block ? HeaderArm(block, *branch, *region) : LaterArm(block, *branch, *region);
        if (!skipped.arm) {
            return;
        }
        McInst* maskWrite = branch->Prev();
        McBlock* target = Target(*branch);
        branch->RemoveAndDestroy();
        ++changes_;
        if (skipped.fold && skipped.insts == 0) {
            FoldMaskWrite(block, maskWrite, target);
        }
    }

    // The header skips the first arm: the arm that the wave falls into must fall through into the branch's target.
    SkippedArm HeaderArm(McBlock& block, const McInst& branch, McTwoWayRegion& region) {
        McBlock* target = Target(branch);
        if (block.NumSuccs() != 2) {
            return {};
        }
        McBlock* arm = block.GetSucc(0) != target ? block.GetSucc(0) : block.GetSucc(1);
        arm = arm == target ? nullptr : SkipPassThroughs(arm);
        if (!arm || arm->NumPreds() != 1 || arm->NumSuccs() != 1 || arm->auxSuccs.Size() != 1 ||
            arm->auxSuccs[0] != target || !FallsThroughTo(block, arm) || !FallsThroughTo(*arm, target)) {
            return {};
        }
        if (region.IsBreakIf()) {
            const McInst* first = arm->FirstNonPhi();
            return first && first->Is(Break) && first == arm->LastInst() ? SkippedArm{arm, 1} : SkippedArm{};
        }
        if (arm->GetSucc(0) != region.end) {
            return {};
        }
        return CountArm(*arm, region);
    }

    // The block between the arms skips the second one, which runs on into the end of the region.
    SkippedArm LaterArm(McBlock& block, const McInst& branch, McTwoWayRegion& region) {
        McBlock* target = Target(branch);
        if (block.NumPreds() != 1 || block.GetPred(0) != region.head || block.auxPreds.Size() != 1 ||
            block.NumSuccs() != 1 || !block.auxSuccs.Empty()) {
            return {};
        }
        McBlock* arm = block.GetSucc(0);
        if (arm->NumPreds() != 1 || arm->NumSuccs() != 1 || arm->GetSucc(0) != region.end || region.end != target ||
            !FallsThroughTo(block, arm) || !FallsThroughTo(*arm, target)) {
            return {};
        }
        if (region.IsBreakIf()) {
            return arm->Empty() ? SkippedArm{arm, 0, true} : SkippedArm{};
        }
        return CountArm(*arm, region);
    }

    static SkippedArm CountArm(McBlock& arm, const McTwoWayRegion& region) {
        uint32_t count = 0;
        for (const McInst* inst : arm.Insts()) {
            if (inst->Is(MemMerge, Merge)) {
                continue;
            }
            if (!RunsHarmlesslyWithoutLanes(*inst) || ++count > kMaxSkippedInsts) {
                return {};
            }
        }
        if (region.keepSkip) {
            return {};
        }
        return {&arm, count, true};
    }

    // An empty arm no longer skipped: EXEC as the header set it may be overwritten unread in the target, or the save
    // and the two narrowings around the arm are one s_and_saveexec_b64 at the top of the target.
    void FoldMaskWrite(McBlock& block, McInst* maskWrite, McBlock* target) {
        if (!maskWrite || !maskWrite->IsScalarUnit() || maskWrite->NumDsts() != 1 ||
            maskWrite->GetDstKind(0) != McOperandKind::Exec) {
            return;
        }
        const McInst* access = nullptr;
        for (const McInst* inst : target->Insts()) {
            if (WritesExec(*inst) || DependsOnExec(*inst)) {
                access = inst;
                break;
            }
        }
        if (!access) {
            return;
        }
        if (WritesExec(*access) && !DependsOnExec(*access)) {
            maskWrite->RemoveAndDestroy();
            return;
        }
        McInst* restore = target->FirstNonPhi();
        McInst* save = maskWrite->Prev();
        if (block.region->head != &block || restore != access || !restore->Is(SAndn2B64) ||
            restore->SrcKind(1) != McOperandKind::Exec || restore->GetDstKind(0) != McOperandKind::Exec ||
            !maskWrite->Is(SAndn2B64) || !save || !save->Is(SMovB64) || save->SrcKind(0) != McOperandKind::Exec ||
            restore->GetSrc(0) != save->GetDst() || maskWrite->GetSrc(0) != save->GetDst()) {
            return;
        }
        McInst* fused = CreateMcInst(compiler_, SAndSaveexecB64);
        fused->SetDstOperand(0, save->GetDst());
        fused->SetDstOperand(1, restore->GetDst());
        fused->CopySrcFrom(0, *maskWrite, 1);
        fused->CopySrcFrom(1, *save, 0);
        target->InsertInstAtTop(fused);
        save->RemoveAndDestroy();
        maskWrite->RemoveAndDestroy();
        restore->RemoveAndDestroy();
    }

    void SecondSweep(McBlock& block) {
        for (McInst* branch = block.LastInst(); branch && IsPlainBranch(*branch); branch = block.LastInst()) {
            if (!ApplySecondSweepRules(block, branch)) {
                return;
            }
        }
    }

    // Whether the block's new last branch is to be looked at.
    bool ApplySecondSweepRules(McBlock& block, McInst* branch) {
        McBlock* target = Target(*branch);
        bool singleEntry = true;
        McBlock* next = nullptr;
        for (McBlock* at = NextInLayout(block); at; at = NextInLayout(*at)) {
            if (at == target) {
                branch->RemoveAndDestroy();
                ++changes_;
                return true;
            }
            if (at->NumPreds() != 1 || !at->auxPreds.Empty()) {
                singleEntry = false;
            }
            if (!at->Empty()) {
                next = at;
                break;
            }
        }
        if (!next) {
            return false;
        }
        if (branch->Is(SBranch)) {
            return singleEntry && RemoveTrampoline(*branch, *next);
        }
        if (!IsInvertible(*branch)) {
            return false;
        }
        if (singleEntry) {
            Invert(*branch, *next);
        }
        return RotateLoop(block, *branch);
    }

    // The edge lists are those from before threading, so they alone cannot tell whether a branch still leads to a
    // block; the branches themselves can.
    void NoteTargets() {
        targeted_.assign(func_.BlockNumberLimit(), false);
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    if (inst->SrcKind(i) == McOperandKind::BlockRef && inst->SrcBlock(i)) {
                        targeted_[inst->SrcBlock(i)->Number()] = true;
                    }
                }
            }
        }
    }

    // After threading, the s_branch that only the wave falling past an unconditional branch would reach: nobody.
    bool RemoveTrampoline(const McInst& branch, McBlock& next) {
        McInst* trampoline = next.FirstInst();
        if (!trampoline->Is(SBranch) || targeted_[next.Number()] || HasScalarDst(*trampoline) ||
            &branch == trampoline) {
            return false;
        }
        trampoline->RemoveAndDestroy();
        ++changes_;
        return true;
    }

    static bool IsInvertible(const McInst& branch) {
        return branch.Is(SCbranchExecnz, SCbranchExecz, SCbranchScc0, SCbranchScc1, SCbranchVccnz, SCbranchVccz);
    }

    static McOp Inverse(McOp opcode) {
        switch (opcode) {
        case SCbranchExecnz: return SCbranchExecz;
        case SCbranchExecz: return SCbranchExecnz;
        case SCbranchScc0: return SCbranchScc1;
        case SCbranchScc1: return SCbranchScc0;
        case SCbranchVccnz: return SCbranchVccz;
        default: return SCbranchVccnz;
        }
    }

    // A conditional branch over an s_branch, where the wave would fall into the branch's target after the s_branch.
    bool Invert(McInst& branch, McBlock& next) {
        McInst* jump = next.FirstInst();
        if (next.NumSuccs() != 1 || !next.auxSuccs.Empty() || !jump->Is(SBranch) ||
            jump->SrcKind(0) != McOperandKind::BlockRef || jump != next.LastInst() || targeted_[next.Number()] ||
            (HasScalarDst(*jump) && !HasScalarDst(branch)) || !RunsOnInto(next, Target(branch))) {
            return false;
        }
        branch.SetOpcode(Inverse(branch.Opcode()));
        branch.SetSrcBlockRef(0, Target(*jump));
        targeted_[Target(*jump)->Number()] = true;
        jump->RemoveAndDestroy();
        ++changes_;
        return true;
    }

    // Whether the wave that leaves `block` at its end comes to `target` without running anything on the way: through
    // empty blocks and blocks that begin with an s_branch, which it follows to where it jumps. The edge lists of such
    // a block date from before threading, its branch does not. A long branch's registers are free only on the ways
    // that the allocation knew of, so the wave passes through none.
    bool RunsOnInto(const McBlock& block, const McBlock* target) const {
        const McBlock* at = NextInLayout(block);
        for (uint32_t steps = 0; at && steps < func_.BlockNumberLimit(); ++steps) {
            if (at == target) {
                return true;
            }
            const McInst* first = at->FirstInst();
            if (!first) {
                at = NextInLayout(*at);
            } else if (IsPlainBranch(*first) && first->Is(SBranch) && !HasScalarDst(*first)) {
                at = Target(*first);
            } else {
                return false;
            }
        }
        return false;
    }

    // The compare that a loop's exit branch tests, and the narrowing of EXEC by it where lanes leave.
    struct ExitTest {
        McInst* compare = nullptr;
        McInst* narrow = nullptr;
        uint32_t counterAt = 0;  // The source that reads the counter's phi.
        McInst* phi = nullptr;
    };

    struct Slice {
        McOperand* operand = nullptr;
        uint32_t byteOffset = 0;
    };

    // The loop whose exit `exit` is, or leads to through empty blocks of the loop.
    static McLoopRegion* LoopLeftTo(McBlock* exit) {
        McLoopRegion* loop = exit->region ? exit->region->TryAs<McLoopRegion>() : nullptr;
        McBlock* at = exit;
        while (loop && at != loop->end && at->region == loop && IsPassThrough(*at)) {
            at = at->GetSucc(0);
        }
        return loop && at == loop->end ? loop : nullptr;
    }

    // The compare right after the head's phis, or first in the block that the head alone runs on into, then the
    // narrowing, then the branch.
    static bool FindExitTest(const McInst& branch, const McLoopRegion& loop, ExitTest& test) {
        McInst* tested = branch.SrcDef(1);
        if (tested && branch.Is(SCbranchExecz) && tested->Is(SAndn2B64) && tested->SrcKind(0) == McOperandKind::Exec &&
            tested->GetDstKind(0) == McOperandKind::Exec && !IsImmediateKind(tested->SrcKind(1))) {
            test.narrow = tested;
            tested = tested->SrcDef(1);
        }
        test.compare = tested;
        if (!tested || !tested->IsCompare() || tested->NumSrcs() != 2 ||
            !FollowsDirectly(*tested, test.narrow ? *test.narrow : branch) ||
            (test.narrow && !FollowsDirectly(*test.narrow, branch))) {
            return false;
        }
        McBlock* head = loop.head;
        const McBlock* top = tested->Block();
        if (top == head ? head->FirstNonPhi() != tested
                        : (!HoldsOnlyPhis(*head) || head->NumSuccs() != 1 || !head->auxSuccs.Empty() ||
                           SkipPassThroughs(head->GetSucc(0)) != top || top->FirstInst() != tested ||
                           top->NumPreds() != 1 || !top->auxPreds.Empty())) {
            return false;
        }
        for (uint32_t k : {0u, 1u}) {
            McInst* def = IsImmediateKind(tested->SrcKind(k)) ? nullptr : tested->SrcDef(k);
            if (def && def->IsPhi() && def->Block() == head) {
                test.counterAt = k;
                test.phi = def;
                break;
            }
        }
        if (!test.phi || tested->GetSrcByteOffset(test.counterAt) != 0 ||
            tested->GetSrcAccessSize(test.counterAt) != 4 || test.phi->GetDst()->size != 4) {
            return false;
        }
        // The bound is the same on every trip.
        const McOperand* bound = tested->GetSrc(1 - test.counterAt);
        return bound->IsImmediateKind() || (bound->def && !LiesIn(*bound->def->Block(), loop));
    }

    // The counter's first value, in its own register at the end of the block before the loop.
    static bool FindFirstValue(const ExitTest& test, McBlock* preheader, Slice& first) {
        const McInst& phi = *test.phi;
        const McInst* def = phi.SrcDef(0);
        if (!def || def->Block() != preheader) {
            return false;
        }
        McOperand* value = phi.GetSrc(0);
        uint32_t offset = phi.GetSrcByteOffset(0);
        if (def->Is(Merge) && def->NumSrcs() == 1) {
            offset += def->GetSrcByteOffset(0);
            value = def->GetSrc(0);
        }
        const McOperand* counter = phi.GetDst();
        if (!value || value->IsVirtual() || value->kind != counter->kind || offset % 4 != 0 ||
            value->number + static_cast<int32_t>(offset / 4) != counter->number) {
            return false;
        }
        first = {value, offset};
        return true;
    }

    // Rotation, for `branch` at the end of `block` as the branch now is.
    bool RotateLoop(McBlock& block, McInst& branch) {
        McBlock* exit = Target(branch);
        McLoopRegion* loop = LoopLeftTo(exit);
        if (!loop || loop->backEdgeThreaded || HasScalarDst(branch) || block.NumSuccs() != 2 ||
            block.IndexOfSucc(exit) < 0 || !block.auxSuccs.Empty() || HoldsPhis(*exit)) {
            return false;
        }
        McBlock* head = loop->head;
        McBlock* latch = loop->latch;
        McInst* back = latch->LastInst();
        if (head->NumPreds() != 2 || head->GetPred(1) != latch || latch == &block || !back || !back->Is(SBranch) ||
            back->NumSrcs() != 1 || back->SrcKind(0) != McOperandKind::BlockRef || Target(*back) != head ||
            HasScalarDst(*back) || latch->NumSuccs() != 1 || !latch->auxSuccs.Empty() ||
            !FallsThroughTo(*latch, exit)) {
            return false;
        }
        McBlock* preheader = head->GetPred(0);
        ExitTest test;
        Slice first;
        if (preheader == latch || preheader->NumSuccs() != 1 || !preheader->auxSuccs.Empty() ||
            preheader->GetTerminator() || preheader->FirstExitOp() || !FallsThroughTo(*preheader, head) ||
            !FindExitTest(branch, *loop, test) || !FindFirstValue(test, preheader, first)) {
            return false;
        }
        McInst* step = test.phi->SrcDef(1);
        if (!step || !IsInPlaceImmediateStep(*step, test.phi->GetDst())) {
            return false;
        }

        // The test of the stepped counter, which goes back to the head while the loop goes on.
        McInst* compare = test.compare->CloneWithOperands(compiler_);
        compare->SetSrcSlice(test.counterAt, step->GetDst(0), 0, 4);
        latch->InsertBefore(back, compare);
        McInst* tested = compare;
        if (test.narrow) {
            tested = test.narrow->CloneWithOperands(compiler_);
            tested->ReplaceSrcKeepSlice(1, compare->GetDst(0));
            latch->InsertBefore(back, tested);
        }
        McInst* again = branch.CloneWithOperands(compiler_);
        again->SetOpcode(Inverse(branch.Opcode()));
        again->SetSrcBlockRef(0, head);
        again->ReplaceSrcKeepSlice(1, tested->GetDst(0));
        latch->InsertBefore(back, again);
        back->RemoveAndDestroy();

        // The test of the first value, which skips the loop.
        test.compare->Unlink();
        test.compare->SetSrcSlice(test.counterAt, first.operand, first.byteOffset, 4);
        preheader->Append(test.compare);
        if (test.narrow) {
            test.narrow->Unlink();
            preheader->Append(test.narrow);
        }
        branch.Unlink();
        preheader->Append(&branch);

        block.RemoveEdge(exit);
        preheader->AddEdge(exit);
        latch->AddEdge(exit);
        exit->SetDomParent(preheader);
        ++changes_;
        return true;
    }

    McFunc& func_;
    ScCompiler& compiler_;
    ArenaStdVector<bool> targeted_;  // By block number.
    uint32_t changes_ = 0;
};

}  // namespace

uint32_t CleanUpBranches(McFunc& func) {
    return BranchCleanupPass(func).Run();
}

}  // namespace yub::sc
