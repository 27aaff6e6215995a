/*
 * Goes through the blocks from last to first and takes out branches and EXEC writes that make no
 * difference, then shortens the mask operations that remain. Each block leaves a record of whether
 * it ignores the mask it is entered with, and the blocks that lead to it judge by that whether
 * their last writes matter. A record starts as false, so a block not yet visited counts as needing
 * its mask.
 */
#include "compiler/mcpasses/exec/exec_cleanup.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

// An instruction with a second destination, such as a saved mask, does not count: deleting it
// would lose that value too.
bool WritesOnlyExec(const McInst& inst) {
    return inst.IsScalarAlu() && inst.NumDsts() == 1 && WritesExec(inst);
}

// Vector instructions work under the mask without naming it as a source, so looking for reads of
// EXEC is not enough.
bool DependsOnExec(const McInst& inst) {
    return inst.IsVectorUnit() || ReadsExec(inst) || inst.IsKill() ||
           inst.Is(McOp::SSendmsg, McOp::SCbranchFork, McOp::Call, McOp::STrap);
}

bool IsWholeMask(const McValue& value) {
    return value.IsScalar() && value.size == 8;
}

McInst* LastBeforeTerminator(const McBlock& block) {
    const McInst* terminator = block.GetTerminator();
    return terminator ? terminator->Prev() : block.LastInst();
}

// At the top of a block the search goes on at the end of its straight predecessor, passing empty
// blocks, and gives null when there is no further one.
McInst* PrevInstAcross(const McInst& inst) {
    McInst* previous = inst.Prev();
    for (const McBlock* block = inst.Block(); !previous && (block = StraightPred(*block));) {
        previous = block->LastInst();
    }
    return previous;
}

// exec = a; exec = exec op b  becomes  exec = a op b.
void FoldCopy(const McBlock& block) {
    McInst* operation = LastBeforeTerminator(block);
    if (!operation || !operation->Is(McOp::SAndB64, McOp::SAndn2B64, McOp::SOrB64, McOp::SOrn2B64) ||
        !WritesExec(*operation) || operation->SrcKind(0) != McOperandKind::Exec || !operation->Src(1).IsScalar()) {
        return;
    }
    // The copy has to stand directly before the operation, so that nothing else can have read the
    // mask it makes.
    McInst* copy = operation->Prev();
    if (copy && copy->Is(McOp::SMovB64) && WritesExec(*copy) && copy->Src(0).IsScalar()) {
        operation->CopySrcFrom(0, *copy, 0);
        copy->RemoveAndDestroy();
    }
}

// The value whose complement the instruction before `save` has made into `mask`, if it is still there.
McValue Uncomplemented(const McValue& mask, const McInst& save) {
    // The flip is an exclusive or with all ones. If it wrote over its own source, the plain value
    // is gone, and the empty result makes FuseSave give up.
    const McInst* flip = PrevInstAcross(save);
    const bool complements = flip && flip->Is(McOp::SXorB64) && flip->GetDst() == mask.operand &&
                             flip->Src(1).IsImmediate(~uint64_t{0}) &&
                             !McOperand::Equal(flip->GetDst(), flip->GetSrc(0));
    return complements ? flip->Src(0) : McValue();
}

// saved = exec; exec = saved op mask  becomes one instruction, before a branch that skips an arm.
void FuseSave(const McBlock& block) {
    McInst* branch = block.LastInst();
    McInst* narrow = branch && branch->Is(McOp::SCbranchExecz) ? branch->Prev() : nullptr;
    McInst* save = narrow ? narrow->Prev() : nullptr;
    if (!save || !narrow->Is(McOp::SAndB64, McOp::SAndn2B64, McOp::SOrB64) || !WritesOnlyExec(*narrow) ||
        narrow->NumSrcs() != 2 || !IsWholeMask(narrow->Src(1)) || !save->Is(McOp::SMovB64) || !IsWholeMask(save) ||
        save->SrcKind(0) != McOperandKind::Exec || narrow->GetSrc(0) != save->GetDst()) {
        return;
    }
    // With m = ~a, s & ~m is s & a, so an and-not can become an and-saveexec of a. Where no
    // complement is found, the pair stays as it is.
    const McValue mask = narrow->Is(McOp::SAndn2B64) ? Uncomplemented(narrow->Src(1), *save) : narrow->Src(1);
    if (!mask) {
        return;
    }
    const McOp opcode = narrow->Is(McOp::SOrB64) ? McOp::SOrSaveexecB64 : McOp::SAndSaveexecB64;
    McInst* fused = McBuilder::Before(branch).WithSourcePos(save->sourcePos).EmitInst(opcode, {}, {mask, save->Src(0)});
    // The fused instruction takes over both results: the saved mask comes first, then the new
    // EXEC.
    fused->SetDstOperand(0, save->GetDst());
    fused->SetDstOperand(1, narrow->GetDst());
    narrow->RemoveAndDestroy();
    save->RemoveAndDestroy();
}

// A write of EXEC that the block's last one overwrites unread.
void RemoveOverwrittenWrite(const McBlock& block) {
    const McInst* last = LastBeforeTerminator(block);
    if (!last || !last->IsScalarAlu() || !WritesExec(*last) || ReadsExec(*last)) {
        return;
    }
    // The nearest write may go even if it reads EXEC itself, since its result is still unread. An
    // instruction in between that depends on EXEC, or writes it along with something else, ends
    // the search.
    for (McInst* inst = last->Prev(); inst && inst->IsScalarUnit(); inst = inst->Prev()) {
        if (WritesOnlyExec(*inst)) {
            inst->RemoveAndDestroy();
            return;
        }
        if (WritesExec(*inst) || DependsOnExec(*inst)) {
            return;
        }
    }
}

class ExecCleanupPass {
public:
    ExecCleanupPass(McFunc& func, ExecCleanupMode mode)
        : func_(func), mode_(mode), records_(func.Compiler().GetPassArena()) {
        records_.Resize(func.BlockNumberLimit());
    }

    // Backwards, so that what a block leads to is known, except over a back edge.
    void Run() {
        for (McBlock* block : func_.BlocksReversed()) {
            // Has to come first: a branch left at the end would hide the dead writes above it from
            // the loop below.
            RemoveRedundantBranch(*block);
            // With no successors the tests over them hold at once, so the mask dies with the block
            // unless MustKeepExec says otherwise.
            const bool deadAtEnd = !MustKeepExec(*block) && AllIgnoreExec(block->succs) &&
                                   AllIgnoreExec(block->auxSuccs) && (block->NumSuccs() == 0 || RunsOnUnseen(*block));
            while (deadAtEnd && !block->Empty() && WritesOnlyExec(*block->LastInst())) {
                block->LastInst()->RemoveAndDestroy();
            }
            RecordOf(*block).ignoresExec = !MustKeepExec(*block) && IgnoresExec(*block, deadAtEnd);
            FoldCopy(*block);
            FuseSave(*block);
            RemoveOverwrittenWrite(*block);
        }
    }

private:
    struct BlockRecord {
        bool ignoresExec = false;  // The mask that it is entered with is never read.
        bool branchRemoved = false;
    };

    BlockRecord& RecordOf(const McBlock& block) { return records_[block.Number()]; }

    // The allocator may yet put copies for the phis of a join on its edges.
    bool MustKeepExec(const McBlock& block) const {
        return (block.IsRoutineExit() && !block.Routine()->isMain) ||
               (mode_ == ExecCleanupMode::BeforeAllocation && block.NumPreds() != 1);
    }

    bool AllIgnoreExec(const ArenaVector<McBlock*>& blocks) {
        return std::ranges::all_of(blocks, [&](const McBlock* block) { return RecordOf(*block).ignoresExec; });
    }

    // The break of a counted loop falls into the next block without an edge.
    bool RunsOnUnseen(const McBlock& block) {
        // A block that ends in an SBranch cannot fall through. Otherwise the next block in the
        // layout counts, whether or not it is a successor.
        const bool jumps = !block.Empty() && block.LastInst()->Is(McOp::SBranch);
        return jumps || !block.Next() || RecordOf(*block.Next()).ignoresExec;
    }

    // A first instruction that writes EXEC without reading it, such as a restore, settles the
    // answer. A write further down is not looked for: then the whole block must be free of uses
    // and its end dead as well. An empty block thus passes up the answer of what follows it.
    static bool IgnoresExec(const McBlock& block, bool deadAtEnd) {
        const McInst* inst = block.FirstNonPhi();
        if (inst && !inst->IsVectorUnit() && WritesExec(*inst)) {
            return !ReadsExec(*inst);
        }
        while (inst && !DependsOnExec(*inst)) {
            inst = inst->Next();
        }
        return deadAtEnd && !inst;
    }

    bool FallsThroughTo(const McBlock* block, const McBlock* target) {
        // The target itself must pass MustKeepExec too, so before allocation a branch to a join
        // stays.
        for (; block && !MustKeepExec(*block); block = block->Next()) {
            if (block == target) {
                return true;
            }
            // A block with several successors can be passed once its own branch is gone, since
            // control then just falls through it.
            if (block->FirstNonPhi() || (block->NumSuccs() != 1 && !RecordOf(*block).branchRemoved)) {
                break;
            }
        }
        return false;
    }

    // A break changes its mask too, and a long jump has been given registers.
    void RemoveRedundantBranch(const McBlock& block) {
        McInst* branch = block.LastInst();
        if (!branch || !branch->IsBranch() || branch->Is(McOp::Break) ||
            (branch->Is(McOp::SBranch) && branch->GetDstKind() != McOperandKind::None)) {
            return;
        }
        const int target = FindSrcOfKind(*branch, McOperandKind::BlockRef);
        if (target >= 0 && FallsThroughTo(block.Next(), branch->SrcBlock(target))) {
            RecordOf(block).branchRemoved = true;
            branch->RemoveAndDestroy();
        }
    }

    McFunc& func_;
    const ExecCleanupMode mode_;
    ArenaVector<BlockRecord> records_;  // By block number.
};

}  // namespace

void CleanUpExec(McFunc& func, ExecCleanupMode mode) {
    ExecCleanupPass(func, mode).Run();
}

}  // namespace yub::sc
