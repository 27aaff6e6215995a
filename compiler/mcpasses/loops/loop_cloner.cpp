#include "compiler/mcpasses/loops/loop_cloner.h"

#include <algorithm>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/loops/counted_loops.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {
namespace {

bool IsValueSrc(const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    return operand && !operand->IsImmediateKind() && operand->def && operand->def->Block();
}

// The blocks from first to last in layout order, or empty when last does not follow first.
ArenaVector<McBlock*> BlockRange(McBlock* first, McBlock* last) {
    ArenaVector<McBlock*> range(first->Func().Compiler().GetPassArena());
    for (McBlock* block = first; block; block = block->Next()) {
        range.PushBack(block);
        if (block == last) {
            return range;
        }
    }
    range.Clear();
    return range;
}

// A copy's edges are added in the order of the blocks, and a switch's cases go by the order of its head's successors:
// its head is copied right when each case follows the one before it in the range.
bool CasesFollowInOrder(const McBlock& head, const ArenaVector<McBlock*>& range) {
    int previous = -1;
    for (const McBlock* succ : head.succs) {
        const int at = range.IndexOf(succ);
        if (at <= previous) {
            return false;
        }
        previous = at;
    }
    return true;
}

// Copies leave the shapes alone that they cannot follow: jumps outside the structured shape and switches whose cases a
// copy would reorder.
bool IsCopyable(const ArenaVector<McBlock*>& range) {
    for (const McBlock* block : range) {
        if (!block->auxSuccs.Empty() || !block->auxPreds.Empty() || !block->region || block->region->IsRoutine()) {
            return false;
        }
        if (block->region->IsSwitch() && block->IsRegionHead() && !CasesFollowInOrder(*block, range)) {
            return false;
        }
    }
    return !range.Empty();
}

// Control enters the range only at its head and leaves it only from the head to the loop's way out (directly or
// through the block that leads there) and from the latch back to the head.
bool IsClosed(const ArenaVector<McBlock*>& range, const McBlock* head, const McBlock* end) {
    const auto inRange = [&](const McBlock* block) { return range.Contains(block); };
    for (const McBlock* block : range) {
        for (const McBlock* succ : block->succs) {
            const bool leaves = block == head && (succ == end || (succ->NumSuccs() == 1 && succ->GetSucc(0) == end));
            if (!inRange(succ) && !leaves) {
                return false;
            }
        }
        if (block != head && !std::ranges::all_of(block->preds, inRange)) {
            return false;
        }
    }
    return true;
}

// What the block does after its phis, none of it a terminator: the work that can move to the top of the block that
// follows it.
bool HoldsMovableWork(const McBlock& block) {
    return std::ranges::none_of(block.Insts(), [](const McInst* inst) { return inst->IsTerminator(); });
}

void Discard(McFunc& func, McInst* inst) {
    if (inst && inst->Block()) {
        func.UnmarkInst(inst);
        inst->Unlink();
    }
}

}  // namespace

// A phi left with one value: its readers read that value, and the phi goes. A value that an earlier forward removed
// is followed to what took its place.
void LoopCloner::ForwardPhi(McInst* phi, uint32_t from) {
    McOperand* value = phi->GetSrc(from);
    uint32_t offset = phi->GetSrcByteOffset(from);
    for (auto found = forwarded_.find(value); found != forwarded_.end(); found = forwarded_.find(value)) {
        offset += found->second.offset;
        value = found->second.operand;
    }
    const McOperand* result = phi->GetDst();
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (inst != phi && inst->GetSrc(i) == result) {
                    inst->SetSrcSlice(i, value, offset + inst->GetSrcByteOffset(i), inst->GetSrcAccessSize(i));
                }
            }
        }
    }
    forwarded_[result] = {value, offset};
    func_.UnmarkInst(phi);
    phi->Unlink();
}

// The copied head phis all go at once: one walk over the function takes each reader to the value that took the
// place of the phi it read, through the phis that value went through in turn.
void LoopCloner::ForwardCopiedPhis() {
    bool any = false;
    for (McInst* phi : copiedPhis_) {
        if (phi->Block()) {
            forwarded_[phi->GetDst()] = {phi->GetSrc(0), phi->GetSrcByteOffset(0)};
            func_.UnmarkInst(phi);
            phi->Unlink();
            any = true;
        }
    }
    copiedPhis_.Clear();
    if (!any) {
        return;
    }
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McOperand* value = inst->GetSrc(i);
                uint32_t offset = inst->GetSrcByteOffset(i);
                bool moved = false;
                // The chain ends: each step leads to a phi of an earlier copy or of the head, or out of the loop.
                for (auto found = forwarded_.find(value); found != forwarded_.end(); found = forwarded_.find(value)) {
                    offset += found->second.offset;
                    value = found->second.operand;
                    moved = true;
                }
                if (moved) {
                    inst->SetSrcSlice(i, value, offset, inst->GetSrcAccessSize(i));
                }
            }
        }
    }
}

McBlock* LoopCloner::ClonedBlockOf(const McBlock* block) const {
    const auto found = blockClones_.find(block);
    return found == blockClones_.end() ? nullptr : found->second;
}

McOperand* LoopCloner::CurrentClone(const McOperand* operand) const {
    const auto found = links_.find(operand);
    return found != links_.end() && found->second.stamp == stamp_ ? found->second.current : nullptr;
}

McOperand* LoopCloner::PreviousClone(const McOperand* operand) const {
    const auto found = links_.find(operand);
    return found != links_.end() && found->second.stamp == stamp_ ? found->second.previous : nullptr;
}

void LoopCloner::RecordDstClone(const McOperand* operand, McOperand* copy) {
    CloneLinks& links = links_[operand];
    if (links.stamp == stamp_ && operand->def && IsClonedNow(operand->def->Block())) {
        links.previous = links.current;
    } else {
        links.previous = nullptr;
    }
    links.stamp = stamp_;
    links.current = copy;
}

void LoopCloner::RemapSources(McInst* inst) {
    for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
        if (!IsValueSrc(*inst, i) || !IsClonedNow(inst->SrcDef(i)->Block())) {
            continue;
        }
        if (McOperand* clone = CurrentClone(inst->GetSrc(i))) {
            inst->ReplaceSrcKeepSlice(i, clone);
        }
    }
}

void LoopCloner::NextRound() {
    ++stamp_;
    blockClones_.clear();
    regionClones_.clear();
}

McRegion* LoopCloner::RegionOfCopy(McBlock* block, McRegion* outer) {
    McRegion* region = block->region;
    if (!region) {
        return outer;
    }
    if (region->head != block) {
        const McBlock* headCopy = ClonedBlockOf(region->head);
        return headCopy && headCopy->region ? headCopy->region : outer;
    }
    if (const auto found = regionClones_.find(region); found != regionClones_.end()) {
        return found->second;
    }
    McRegion* copy = region->CloneWithBlockMap([this](const McBlock* b) { return ClonedBlockOf(b); });
    if (!copy) {
        return outer;
    }
    if (McLoopRegion* loop = copy->TryAs<McLoopRegion>()) {
        loop->tripRecord = nullptr;
        loop->unrollHint = McLoopRegion::kNoUnrollHint;
    }
    const McBlock* parentHeadCopy = region->parent ? ClonedBlockOf(region->parent->head) : nullptr;
    copy->parent = parentHeadCopy && parentHeadCopy->region ? parentHeadCopy->region : outer;
    regionClones_[region] = copy;
    return copy;
}

void LoopCloner::CloneBlocks(McBlock* after, McBlock* first, McBlock* last, McBlock* skip) {
    const ArenaVector<McBlock*> range = BlockRange(first, last);
    // Each copy has regions of its own.
    regionClones_.clear();
    McBlock* position = after;
    ArenaVector<McBlock*> copies(compiler_.GetPassArena());
    for (McBlock* x : range) {
        McBlock* copy = func_.NewBlockAfter(position);
        copy->sourcePos = x->sourcePos;
        copy->flags = x->flags;
        // A copy of a call is one more place that the routine returns to.
        if (x->Callee()) {
            copy->LinkCallSite(x->Callee());
        }
        for (McInst* inst : x->Insts()) {
            McInst* clone = inst->CloneWithFreshRegs(compiler_);
            clone->sourcePos = inst->sourcePos;
            for (uint32_t j = 0; j < inst->NumDsts(); ++j) {
                if (inst->GetDst(j) && clone->GetDst(j)) {
                    RecordDstClone(inst->GetDst(j), clone->GetDst(j));
                }
            }
            if (func_.IsMarked(inst)) {
                func_.MarkInst(clone);
            }
            copy->Append(clone);
        }
        blockClones_[x] = copy;
        copies.PushBack(copy);
        position = copy;
    }
    // Copies behind the end of a region lie outside it.
    McRegion* outer = after->region;
    if (outer && outer->end == after && outer->head != after && outer->parent) {
        outer = outer->parent;
    }
    for (uint32_t n = 0; n < range.Size(); ++n) {
        McBlock* x = range[n];
        McBlock* copy = copies[n];
        if (x == first) {
            copy->region = outer;
        } else {
            copy->region = RegionOfCopy(x, outer);
        }
        if (x == skip) {
            continue;
        }
        if (x != first) {
            for (McBlock* pred : x->preds) {
                if (McBlock* predCopy = ClonedBlockOf(pred)) {
                    predCopy->AddEdge(copy);
                }
            }
        }
        for (McInst* inst : copy->Insts()) {
            if (x != first || !inst->IsPhi()) {
                RemapSources(inst);
            }
        }
    }
    // The copies' successors in the order of the originals': the first successor of a two-way head is where its
    // condition holds.
    for (uint32_t n = 0; n < range.Size(); ++n) {
        McBlock* copy = copies[n];
        uint32_t next = 0;
        for (const McBlock* succ : range[n]->succs) {
            const int at = copy->IndexOfSucc(ClonedBlockOf(succ));
            if (at >= 0) {
                std::swap(copy->succs[next], copy->succs[static_cast<uint32_t>(at)]);
                ++next;
            }
        }
    }
    // Splice the copy in on the edge from `after` to its first successor.
    McBlock* firstCopy = ClonedBlockOf(first);
    McBlock* lastCopy = ClonedBlockOf(last);
    McBlock* next = after->GetSucc(0);
    const int nextPredIndex = next ? next->IndexOfPred(after) : -1;
    if (next) {
        // The edge keeps its place among next's predecessors, and with it the phis' entries.
        after->ReplaceSucc(next, firstCopy);
        firstCopy->preds.PushBack(after);
        next->preds[static_cast<uint32_t>(nextPredIndex)] = lastCopy;
        lastCopy->succs.PushBack(next);
    } else {
        after->AddEdge(firstCopy);
    }
    // A copied head phi takes the value that the previous copy carries round. The copy has one way in: the phi keeps
    // that one value until the transform is done, and its readers then read the value itself.
    for (McInst* inst : firstCopy->Insts()) {
        if (!inst->IsPhi()) {
            break;
        }
        if (inst->NumSrcs() > 1 && IsValueSrc(*inst, 1) && IsClonedNow(inst->SrcDef(1)->Block())) {
            if (McOperand* previous = PreviousClone(inst->GetSrc(1))) {
                inst->ReplaceSrcKeepSlice(1, previous);
            }
        }
        if (inst->NumSrcs() > 1) {
            inst->CopySrcFrom(0, *inst, 1);
            inst->RemoveSrc(1);
        }
        copiedPhis_.PushBack(inst);
    }
    ComputeDominators(func_);
}

void LoopCloner::ResolveHeaderPhiUses(McBlock* first, McBlock* last) {
    for (McBlock* block : BlockRange(first, last)) {
        for (McInst* inst : block->Insts()) {
            if (block == header_ && inst->IsPhi()) {
                continue;
            }
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McInst* def = IsValueSrc(*inst, i) ? inst->SrcDef(i) : nullptr;
                if (!def || !def->IsPhi() || def->Block() != header_) {
                    continue;
                }
                inst->SetSrcSlice(i, def->GetSrc(0), def->GetSrcByteOffset(0) + inst->GetSrcByteOffset(i),
                                  inst->GetSrcAccessSize(i));
            }
        }
    }
}

void LoopCloner::FoldHeaderPhis(bool copied) {
    ArenaVector<McInst*> phis(compiler_.GetPassArena());
    for (McInst* inst : header_->Insts()) {
        if (inst->IsPhi()) {
            phis.PushBack(inst);
        }
    }
    // Every phi takes what the last trip carries round before any goes, as one may carry another round: that one's
    // value at the top of the last trip, its copy there or, with no copies, what entered the loop.
    for (McInst* phi : phis) {
        McInst* def = IsValueSrc(*phi, 1) ? phi->SrcDef(1) : nullptr;
        if (!def || def == phi) {
            continue;
        }
        if (def->IsPhi() && def->Block() == header_ && !copied) {
            phi->SetSrcSlice(1, def->GetSrc(0), def->GetSrcByteOffset(0) + phi->GetSrcByteOffset(1),
                             phi->GetSrcAccessSize(1));
        } else if (copied && IsClonedNow(def->Block())) {
            if (McOperand* clone = CurrentClone(phi->GetSrc(1))) {
                phi->ReplaceSrcKeepSlice(1, clone);
            }
        }
    }
    for (McInst* phi : phis) {
        ForwardPhi(phi, phi->SrcDef(1) == phi ? 0 : 1);
    }
}

bool LoopCloner::Unroll(McLoopRegion& loop, int32_t copies, bool full) {
    LoopTripRecord* record = loop.tripRecord;
    McInst* test = record ? record->counterBranch : nullptr;
    McInst* counter = test ? test->SrcDef(0) : nullptr;
    if (!counter || !counter->IsPhi() || copies < 0) {
        return false;
    }
    McInst* init = counter->SrcDef(0);
    McInst* decrement = counter->SrcDef(1);
    McBlock* head = loop.head;
    McBlock* end = loop.end;
    McBlock* latch = loop.latch;
    const ArenaVector<McBlock*> range = BlockRange(head, latch);
    if (!IsCopyable(range) || !IsClosed(range, head, end) || !init || !decrement || latch->NumSuccs() != 1 ||
        latch->GetSucc(0) != head) {
        return false;
    }
    header_ = head;
    Discard(func_, test);
    if (full) {
        Discard(func_, init);
    }
    Discard(func_, decrement);
    Discard(func_, counter);

    McBlock* cur = latch;
    for (int32_t i = 0; i < copies; ++i) {
        CloneBlocks(cur, head, latch, end);
        cur = ClonedBlockOf(latch);
    }
    if (copies > 0 && !full) {
        for (McInst* inst : head->Insts()) {
            if (inst->IsPhi()) {
                RemapSources(inst);
            }
        }
        loop.latch = cur;
        NextRound();
        head->InsertInstAtTop(counter);
        head->Append(test);
        func_.MarkInst(test);
        decrement->SetSrcImm(1, static_cast<uint32_t>(copies + 1));
        cur->InsertInstBeforeExitOps(decrement);
        Recount(loop, *record);
        ForwardCopiedPhis();
        ComputeDominators(func_);
        return true;
    }

    McBlock* e = copies > 0 ? latch->Next() : latch;
    ResolveHeaderPhiUses(head, e);
    FoldHeaderPhis(copies > 0);
    Recount(loop, *record);
    cur->RemoveEdge(head);
    // Where the loop is left: straight from the head, or through a block of its own.
    McBlock* leave = head->IndexOfSucc(end) >= 0 ? end : end->GetPred(0);
    if (leave && leave != end) {
        head->RemoveEdge(leave);
        cur->AddEdge(leave);
    } else {
        const int index = end->IndexOfPred(head);
        cur->succs.PushBack(end);
        end->preds[static_cast<uint32_t>(index)] = cur;
        head->succs.Remove(end);
    }
    McRegion* parent = loop.parent;
    for (McBlock* block = head; block; block = block->Next()) {
        if (block->region == &loop) {
            block->region = parent;
        } else if (block->region && block->region->parent == &loop) {
            block->region->parent = parent;
        }
        if (block == end) {
            break;
        }
    }
    for (McBlock* block : func_.Blocks()) {
        if (block->region && block->region->parent == &loop) {
            block->region->parent = parent;
        }
    }
    ForwardCopiedPhis();
    loop.tripRecord = nullptr;
    NextRound();
    ComputeDominators(func_);
    return true;
}

// The loop's size after its copies, and the growth passed on to the counted loops around it, whose unrolling reads it.
void LoopCloner::Recount(const McLoopRegion& loop, LoopTripRecord& record) {
    int32_t instCount = 0;
    int32_t vectorAluCount = 0;
    for (const McBlock* block = loop.head; block && block != loop.end; block = block->Next()) {
        for (const McInst* inst : block->Insts()) {
            ++instCount;
            vectorAluCount += inst->IsVectorUnit() && inst->IsAlu() ? 1 : 0;
        }
    }
    const int32_t addedInsts = instCount - record.instCount;
    const int32_t addedAlu = vectorAluCount - record.vectorAluCount;
    record.instCount = instCount;
    record.vectorAluCount = vectorAluCount;
    for (McRegion* region = loop.parent; region; region = region->parent) {
        if (McLoopRegion* outer = region->TryAs<McLoopRegion>(); outer && outer->tripRecord) {
            outer->tripRecord->instCount += addedInsts;
            outer->tripRecord->vectorAluCount += addedAlu;
        }
    }
}

void LoopCloner::RemoveZeroTripLoop(McLoopRegion& loop) {
    LoopTripRecord* record = loop.tripRecord;
    McInst* test = record ? record->counterBranch : nullptr;
    McInst* counter = test ? test->SrcDef(0) : nullptr;
    McBlock* head = loop.head;
    McBlock* end = loop.end;
    McBlock* latch = loop.latch;
    if (!counter || !counter->IsPhi() || head->NumSuccs() != 2 || latch->NumSuccs() != 1 ||
        !IsCopyable(BlockRange(head, latch))) {
        return;
    }
    McBlock* leave = head->IndexOfSucc(end) >= 0 ? end : end->GetPred(0);
    if (!leave || head->IndexOfSucc(leave) < 0) {
        return;
    }
    McInst* init = counter->SrcDef(0);
    McInst* decrement = counter->SrcDef(1);
    Discard(func_, test);
    Discard(func_, init);
    Discard(func_, decrement);
    Discard(func_, counter);
    const int backIndex = head->IndexOfPred(latch);
    for (McInst* inst : head->Insts()) {
        if (inst->IsPhi() && backIndex >= 0) {
            inst->RemoveSrc(static_cast<uint32_t>(backIndex));
        }
    }
    McBlock* body = head->GetSucc(1 - head->IndexOfSucc(leave));
    head->RemoveEdge(body);
    latch->RemoveEdge(head);
    ArenaVector<McBlock*> doomed(compiler_.GetPassArena());
    for (McBlock* block = head->Next(); block && block != leave; block = block->Next()) {
        doomed.PushBack(block);
    }
    for (McBlock* block : doomed) {
        while (!block->succs.Empty()) {
            block->RemoveEdge(block->succs.Back());
        }
        while (!block->preds.Empty()) {
            block->preds.Back()->RemoveEdge(block);
        }
        for (McInst* inst : block->Insts()) {
            func_.UnmarkInst(inst);
            inst->Unlink();
        }
        block->UnlinkCallSite();
        func_.RemoveBlock(block);
    }
    for (McBlock* block = head; block; block = block->Next()) {
        if (block->region == &loop) {
            block->region = loop.parent;
        }
        if (block == end) {
            break;
        }
    }
    loop.tripRecord = nullptr;
    NextRound();
    ComputeDominators(func_);
}

bool LoopCloner::CutExitPath(McLoopRegion& loop, McBlock* test, McBlock* breakBlock, bool rotate) {
    McBlock* head = loop.head;
    McBlock* end = loop.end;
    McBlock* before = test->GetPred(0);
    if (end->NumPreds() != 2 || end->IndexOfPred(breakBlock) < 0 || !before || test->NumPreds() != 1 ||
        !breakBlock->Empty() || end->NumSuccs() != 1) {
        return false;
    }
    // The copy of what runs before the test goes behind the loop's end: work that the end holds after its phis must
    // then run after the copy, at the top of the block that follows, which only the end leads to.
    McBlock* onward = end->GetSucc(0);
    const bool endWorks = end->FirstNonPhi() != nullptr;
    if (endWorks && (!HoldsMovableWork(*end) || (rotate && onward->NumPreds() != 1))) {
        return false;
    }
    // Once the loop leaves through its head alone, what left by the break must be there too: a value from before the
    // loop or of a head phi, or, with `rotate`, one that the copy of what runs before the test makes again.
    const auto breakIndex = static_cast<uint32_t>(end->IndexOfPred(breakBlock));
    const ArenaVector<McBlock*> loopBlocks = BlockRange(head, loop.latch);
    const ArenaVector<McBlock*> remade =
        rotate ? BlockRange(head->GetSucc(0), before) : ArenaVector<McBlock*>(compiler_.GetPassArena());
    // Without `rotate` the test is the last work of a trip, so the loop leaves through its head with the values of its
    // last trip: a value made in the loop that left by the break is then the one that a head phi carries round, and
    // which the end's phi takes on its way from the head.
    const uint32_t headIndex = 1 - breakIndex;
    const int backIndex = head->IndexOfPred(loop.latch);
    const auto carriedRound = [&](const McInst& phi) {
        if (rotate || backIndex < 0 || !IsValueSrc(phi, headIndex) || phi.GetSrcByteOffset(headIndex) != 0) {
            return false;
        }
        const McInst* carrier = phi.SrcDef(headIndex);
        const auto back = static_cast<uint32_t>(backIndex);
        return carrier->IsPhi() && carrier->Block() == head && back < carrier->NumSrcs() &&
               carrier->GetSrc(back) == phi.GetSrc(breakIndex) &&
               carrier->GetSrcByteOffset(back) == phi.GetSrcByteOffset(breakIndex);
    };
    ArenaVector<uint32_t> leaveBy(compiler_.GetPassArena());
    for (const McInst* phi : end->Insts()) {
        if (!phi->IsPhi()) {
            break;
        }
        const McInst* def = IsValueSrc(*phi, breakIndex) ? phi->SrcDef(breakIndex) : nullptr;
        const bool lasts = def && (!loopBlocks.Contains(def->Block()) || (def->IsPhi() && def->Block() == head) ||
                                   (rotate && (remade.Contains(def->Block()) || def->Block() == test)));
        if (lasts) {
            leaveBy.PushBack(breakIndex);
        } else if (def && carriedRound(*phi)) {
            leaveBy.PushBack(headIndex);
        } else {
            return false;
        }
    }
    ArenaVector<McBlock*> path(compiler_.GetPassArena());
    for (McBlock* block = breakBlock; block != test; block = block->GetPred(0)) {
        if (!block || block->NumPreds() != 1 || !block->Empty() || block->NumSuccs() != 1) {
            return false;
        }
        path.PushBack(block);
    }
    if (rotate) {
        const ArenaVector<McBlock*> range = BlockRange(head->GetSucc(0), before);
        if (!IsCopyable(range)) {
            return false;
        }
        if (endWorks) {
            McInst* top = onward->FirstNonPhi();
            for (McInst* inst = end->FirstNonPhi(); inst;) {
                McInst* next = inst->Next();
                inst->Unlink();
                onward->InsertBefore(top, inst);
                inst = next;
            }
        }
        // What the test block does besides its branch runs before it.
        for (McInst* inst = test->FirstInst(); inst && !inst->IsTerminator();) {
            McInst* next = inst->Next();
            inst->Unlink();
            before->InsertInstBeforeExitOps(inst);
            inst = next;
        }
        CloneBlocks(end, head->GetSucc(0), before, nullptr);
        ForwardCopiedPhis();
        // What follows the loop reads the values of the copy, which ran last.
        ArenaUnorderedSet<const McBlock*> skipped(compiler_.GetPassArena());
        for (const McBlock* block : range) {
            skipped.insert(block);
        }
        for (const McBlock* block : BlockRange(head, loop.latch)) {
            skipped.insert(block);
        }
        for (const McBlock* block : range) {
            skipped.insert(ClonedBlockOf(block));
        }
        for (McBlock* block : func_.Blocks()) {
            if (!skipped.contains(block)) {
                for (McInst* inst : block->Insts()) {
                    RemapSources(inst);
                }
            }
        }
    }
    for (const uint32_t from : leaveBy) {
        ForwardPhi(end->FirstInst(), from);
    }
    McBlock* last = path.Back();
    test->RemoveEdge(last);
    breakBlock->RemoveEdge(end);
    for (McBlock* block : path) {
        while (!block->preds.Empty()) {
            block->preds.Back()->RemoveEdge(block);
        }
        func_.RemoveBlock(block);
    }
    // The if of the exit test is gone: its blocks belong to what holds it.
    McRegion* exitRegion = test->region;
    for (McBlock* block : func_.Blocks()) {
        if (block->region == exitRegion) {
            block->region = exitRegion->parent;
        } else if (block->region && block->region->parent == exitRegion) {
            block->region->parent = exitRegion->parent;
        }
    }
    NextRound();
    ComputeDominators(func_);
    return true;
}

}  // namespace yub::sc
