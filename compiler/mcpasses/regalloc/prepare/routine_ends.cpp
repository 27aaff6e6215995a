/*
 * Moves instructions within a routine's entry and exit blocks until they stand in a fixed order.
 * In the main entry the pseudo ops come first, then the scratch descriptor with what it depends
 * on, while the input copies sink towards their readers. Stack operations are then collected below
 * the pseudo ops of an entry or above the exit ops of an exit, and the values they work on are
 * pinned. RewriteBlock orders the prologue before it places the stack operations, so these land in
 * a block that is already sorted.
 */
#include "compiler/mcpasses/regalloc/prepare/routine_ends.h"

#include <algorithm>

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/regalloc/copies.h"

namespace yub::sc {
namespace {

// Before null is to the end of the block.
void MoveBefore(McInst* position, McInst* inst) {
    // The block is fetched before the instruction is unlinked from it. An instruction that is its
    // own position stays put, since unlinking it would take away the place to insert at.
    if (McBlock* block = inst->Block(); position != inst) {
        inst->Unlink();
        block->InsertBefore(position, inst);
    }
}

bool Reads(const McInst& inst, const McOperand* value) {
    return std::ranges::any_of(inst.Srcs(), [&](const McSrcEntry& src) { return src.operand == value; });
}

// Moves an instruction, and what it depends on in its block, up to `rest`: the first that has not been moved there.
void Hoist(McInst* inst, McInst*& rest) {
    McInst* candidate = rest;
    while (candidate && candidate != inst) {
        candidate = candidate->Next();
    }
    // The search from `rest` down fails for null, for a definition in another block and for one
    // that was hoisted before; none of these needs moving.
    if (!candidate) {
        return;
    }
    // Sources go up first, so definitions stay above their readers. With a, b, d in the block, d
    // reading b and `rest` at a, b moves above a and then d does, which gives b, d, a.
    for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
        Hoist(inst->SrcDef(i), rest);
    }
    if (rest == inst) {
        rest = inst->Next();
    } else {
        MoveBefore(rest, inst);
    }
}

// An input that the block does not read is still copied before the block is left.
void SinkToFirstReader(McInst* copy) {
    McInst* tail = FirstOfBlockTail(*copy->Block());
    McInst* position = copy->Next();
    // The search ends at the tail even without a reader, so the copy still stands above whatever
    // the tail reads.
    while (position && position != tail && !Reads(*position, copy->GetDst())) {
        position = position->Next();
    }
    MoveBefore(position, copy);
}

// Nothing can be spilled before the LDS spill address is known, so the merges up to there keep their registers, and
// their later readers get copies.
void SplitPrologueMerges(McRegAllocator& ra) {
    McInst* address = ra.func.TerminalOperand()->SrcDef(0);
    // Goes upwards from the address and stops short of the descriptor. Without a descriptor it
    // runs to the top of the block.
    for (McInst* merge = address; merge && merge != ra.func.ScratchRsrcInst(); merge = merge->Prev()) {
        if (!merge->Is(McOp::Merge) || FileOf(merge->GetDstKind()) == RegFile::None) {
            continue;
        }
        RaInfo(*merge).flags.Set(RaFlag::Pinned);
        // Taken by value, because the operand that DetachDst returns is given a new kind and
        // number next.
        const McOperand old = *merge->GetDst();
        McOperand* value = DetachDst(*merge, 0, old.kind, old.number, old.size);
        value->kind = VirtualFormOf(old.kind);
        value->number = NewRegNumber(ra.compiler, value->kind);
        InsertCopyInto(ra, value, merge->GetDst(), address, CopySide::After);
        // Readers up to and including the address stand above the new copy, so they must read the
        // merge itself. Those below keep `value`. If the merge is the address, the loop is empty.
        for (McInst* reader = merge->Next(); reader != address->Next(); reader = reader->Next()) {
            for (uint32_t i = 0; i < reader->NumSrcs(); ++i) {
                if (reader->GetSrc(i) == value) {
                    reader->ReplaceSrcKeepSlice(i, merge->GetDst());
                }
            }
        }
    }
}

// Collected up front because the callers unlink and reinsert these operations, which would disturb
// a walk over the block.
ArenaVector<McStackInst*> StackOpsOf(McRegAllocator& ra, const McBlock& block) {
    ArenaVector<McStackInst*> ops(ra.arena);
    for (McInst* inst : block.Insts()) {
        if (auto* op = inst->TryAs<McStackInst>()) {
            ops.PushBack(op);
        }
    }
    return ops;
}

// The main program's stack starts at its scratch offset, and is there to its end.
void AnchorMainStack(McRegAllocator& ra, McStackInst& setup, McOperand* stackValue) {
    setup.SetSrc(0, ra.func.ScratchOffsetInst()->GetDst());
    // The TermOpnd yields nothing; its read in the exit block keeps the stack value live until
    // there.
    McBuilder atExit = McBuilder::BeforeTerminator(ra.func.ExitBlock());
    NewInstInfo(ra.compiler, *atExit.EmitInst(McOp::TermOpnd, {McDst::Empty()}, {stackValue}));
}

void PlaceEntryStackOps(McRegAllocator& ra, McBlock& entry) {
    const ArenaVector<McStackInst*> ops = StackOpsOf(ra, entry);
    McOperand* pointer = nullptr;
    // All are unlinked before any is inserted, so they end up side by side in their old order.
    for (McStackInst* op : ops) {
        op->Unlink();
    }
    McBuilder top = McBuilder::AfterPseudoOps(&entry);
    for (McStackInst* op : ops) {
        top.Insert(op);
    }
    for (McStackInst* op : ops) {
        // Later operations read the result of the latest set-up or copied result directly, not its
        // merge, which lies below the whole group.
        if (pointer) {
            op->SetSrc(0, pointer);
        }
        if (op->role != StackRole::PointerSetup && op->role != StackRole::CopiedResult) {
            continue;
        }
        McInst* merge = SplitDstIntoMerge(ra, *op, 0);
        InsertInstAfter(ops.Back(), merge);
        ListMerge(*merge);
        pointer = op->GetDst();
        RaInfo(*op).flags.Set(RaFlag::Pinned);
        if (op->role != StackRole::PointerSetup) {
            continue;
        }
        RaInfo(*merge).flags.Set({RaFlag::StackValue, RaFlag::Pinned});
        if (entry.IsMainEntry()) {
            AnchorMainStack(ra, *op, merge->GetDst());
        }
    }
}

// A stack value reaches its readers through the marked merge or straight from the set-up. Null,
// for a source without a definition, gives false.
bool DefinesStackValue(const McInst* inst) {
    return inst && ((inst->Is(McOp::Merge) && RaInfo(*inst).Has(RaFlag::StackValue)) ||
                    (inst->Is(McOp::StackAlloc) && inst->As<McStackInst>()->role == StackRole::PointerSetup));
}

void PlaceExitStackOps(McRegAllocator& ra, McBlock& exit) {
    for (McStackInst* op : StackOpsOf(ra, exit)) {
        // A routine of one block sets its stack up at the top.
        if (exit.IsRoutineEntry() && op->Is(McOp::StackAlloc)) {
            continue;
        }
        op->Unlink();
        exit.InsertInstBeforeExitOps(op);
        if (FileOf(op->SrcKind(0)) == RegFile::Scalar) {
            const McInst* copy = CopyFirstSourceBefore(ra, *op, op);
            RaInfo(*copy).flags.Set(RaFlag::Pinned);
            // The copy takes over the mark of what it copies, so the value can still be recognised
            // as the stack's.
            RaInfo(*copy).flags.Set(RaFlag::StackValue, DefinesStackValue(copy->SrcDef(0)));
        }
    }
}

}  // namespace

void OrderHeaderPrologue(McRegAllocator& ra, McBlock& entry, std::span<McInst* const> inputCopies) {
    McInst* rest = entry.FirstAfterPseudoOps();
    // Pseudo ops from further down join those at the top in their order, while `rest` stays the
    // first instruction below them.
    for (McInst* inst : NodeRange<McInst, true>(rest)) {
        if (inst->IsProloguePseudoOp()) {
            MoveBefore(rest, inst);
        }
    }
    McInst* descriptor = ra.func.ScratchRsrcInst();
    Hoist(descriptor, rest);
    for (McInst* copy : inputCopies) {
        if (descriptor && copy->SrcDef(0) == descriptor) {
            // The descriptor's copy stays directly behind it, or behind the pseudo ops if it is
            // one of them, instead of sinking to a reader.
            MoveBefore(descriptor->IsProloguePseudoOp() ? entry.FirstAfterPseudoOps() : descriptor->Next(), copy);
        } else if (copy->Block() == &entry) {
            SinkToFirstReader(copy);
        }
    }
    // Comes last, as it walks back from the address through the finished order.
    if (ra.func.TerminalOperand()) {
        SplitPrologueMerges(ra);
    }
}

void PlaceStackOps(McRegAllocator& ra, McBlock& block) {
    // A routine of one block passes through both steps, the entry first.
    if (block.IsRoutineEntry()) {
        PlaceEntryStackOps(ra, block);
    }
    if (block.IsRoutineExit()) {
        PlaceExitStackOps(ra, block);
    }
}

}  // namespace yub::sc
