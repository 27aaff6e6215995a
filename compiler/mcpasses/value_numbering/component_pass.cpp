// The order in which the engine sees instructions: strongly connected components of the reversed block graph, each
// after every component that can reach it. A loop is numbered optimistically until its numbers settle, then once more
// into the valid table. Blocks are numbered only once a reachable predecessor can branch to them.

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {

McSccWalkPass::McSccWalkPass(McFunc& func)
    : func_(func),
      path_(func.Compiler().GetPassArena()),
      boundaries_(func.Compiler().GetPassArena()),
      members_(func.Compiler().GetPassArena()),
      index_(func.Compiler().GetPassArena()) {}

void McSccWalkPass::Init() {
    index_.Resize(func_.BlockNumberLimit());
    componentCounter_ = 1;
    for (McBlock* block : func_.Blocks()) {
        index_[block->Number()] = 0;
        ++componentCounter_;
    }
    // Above every visit index, so a closed block never pops a boundary.
    componentCounter_ += static_cast<int32_t>(func_.BlockNumberLimit());
}

void McSccWalkPass::Visit(McBlock* start) {
    ArenaVector<McBlock*> work(func_.Compiler().GetPassArena());
    work.PushBack(start);
    while (!work.Empty()) {
        McBlock* v = work.Back();
        int32_t& vi = index_.At(v->Number());
        if (vi == 0) {
            path_.PushBack(v);
            vi = static_cast<int32_t>(path_.Size());
            boundaries_.PushBack(vi);
        }
        const int32_t visit = index_[v->Number()];
        bool allDone = true;
        for (int32_t i = 0; i <= LastNeighbour(v); ++i) {
            McBlock* w = Neighbour(v, i);
            if (!w) {
                continue;
            }
            const int32_t wi = index_.At(w->Number());
            if (wi == 0) {
                allDone = false;
                work.PushBack(w);
            } else {
                while (!boundaries_.Empty() && boundaries_.Back() > wi) {
                    boundaries_.PopBack();
                }
            }
        }
        if (allDone && !boundaries_.Empty() && boundaries_.Back() == visit) {
            members_.Clear();
            boundaries_.PopBack();
            ++componentCounter_;
            while (!path_.Empty() && static_cast<int32_t>(path_.Size()) >= visit) {
                McBlock* member = path_.PopBack();
                index_[member->Number()] = componentCounter_;
                AddMember(member);
            }
            OnScc();
        }
        if (allDone) {
            work.PopBack();
        }
    }
}

// The value-numbering walk.

bool McVnBlockReachable(const McBlock* block) {
    const auto* info = block->Info<McVnBlockInfo>();
    return info && info->reachable;
}

namespace {

// The loop that the block ends, where it is the exit that its own loop region names.
const McLoopRegion* LoopEndedBy(const McBlock* block) {
    const McLoopRegion* loop = block->region ? block->region->TryAs<McLoopRegion>() : nullptr;
    return loop && loop->end == block ? loop : nullptr;
}

}  // namespace

// The exit of a loop takes the loop's latch as one more predecessor, after its own: the loop is then handed over
// before its exit even where no edge leaves it, and the walk enters it at the latch.
int32_t McSccVnPass::LastNeighbour(const McBlock* block) const {
    const int32_t preds = static_cast<int32_t>(block->NumPreds());
    return LoopEndedBy(block) ? preds : preds - 1;
}

McBlock* McSccVnPass::Neighbour(const McBlock* block, int32_t i) const {
    const uint32_t preds = block->NumPreds();
    if (static_cast<uint32_t>(i) < preds) {
        return block->GetPred(static_cast<uint32_t>(i));
    }
    const McLoopRegion* loop = LoopEndedBy(block);
    return loop && static_cast<uint32_t>(i) == preds ? loop->latch : nullptr;
}

namespace {

// A 16-bit move that a phi, a call or a return reads stays, so that the reader keeps a register of its own for the
// half.
void MarkHalfCopiesReadBy(const McInst& inst) {
    if (!inst.Is(McOp::Phi, McOp::Call, McOp::Callrtn, McOp::RetValues)) {
        return;
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        if (src && !src->IsImmediateKind() && src->def && src->def->Is(McOp::VMovB16)) {
            src->def->flags.Set(McFlag::JoinHalfCopy);
        }
    }
}

}  // namespace

void McSccVnPass::Init() {
    McSccWalkPass::Init();
    ScCompiler& compiler = func_.Compiler();
    Arena& arena = compiler.GetPassArena();
    // Results of calls and routine arguments are read through merges, so that each gets a number of its own.
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            const bool call = inst->Is(McOp::Call);
            if (call || inst->Is(McOp::InitArgs)) {
                for (uint32_t j = call ? 1 : 0; j < inst->NumDsts(); ++j) {
                    McOperand* dst = inst->Dsts()[j];
                    if (!dst || !(dst->Is(McOperandKind::VirtualVector) || dst->Is(McOperandKind::VirtualScalar))) {
                        continue;
                    }
                    McBlock* where = call ? block->GetSucc(0) : block;
                    if (!where) {
                        continue;
                    }
                    McInst* merge = CreateMcInst(compiler, McOp::Merge);
                    const McOperandKind kind = dst->kind;
                    const uint32_t size = dst->size;
                    merge->SetDstOperand(0, dst);
                    McOperand* fresh = inst->SetDst(j, kind, NewRegNumber(compiler, kind), size);
                    merge->AssignSrc(0, McValue(fresh));
                    merge->sourcePos = inst->sourcePos;
                    where->InsertInstAfterPseudoOps(merge);
                }
            }
        }
    }
    // The records are made in the same walk as the marks of the half copies: making a record reads no mark.
    for (McBlock* block : func_.Blocks()) {
        auto* info = arena.New<McVnBlockInfo>();
        info->reachable = block->IsRoutineEntry() || block == func_.FirstBlock();
        block->SetInfo(info);
        for (McInst* inst : block->Insts()) {
            MarkHalfCopiesReadBy(*inst);
            engine_.AttachInstInfo(*inst);
            for (McOperand* dst : inst->Dsts()) {
                if (dst) {
                    engine_.AttachOperandInfo(dst);
                }
            }
        }
    }
    if (engine_.DomEnabled()) {
        engine_.Dominance().tree = McVnPlacementPass::BuildDominators(func_);
    }
}

void McSccVnPass::VisitAll() {
    for (McRoutine* routine : func_.routines) {
        engine_.Dominance().currentRoutine = routine;
        // From the routine's last block back to its first, along the layout.
        bool inRoutine = false;
        for (McBlock* block : func_.BlocksReversed()) {
            if (block == routine->end) {
                inRoutine = true;
            }
            if (inRoutine && index_.At(block->Number()) == 0) {
                Visit(block);
            }
            if (block == routine->head) {
                break;
            }
        }
    }
    // Blocks outside every routine's span.
    engine_.Dominance().currentRoutine = nullptr;
    for (McBlock* block : func_.BlocksReversed()) {
        if (index_.At(block->Number()) == 0) {
            Visit(block);
        }
    }
}

void McSccVnPass::OnScc() {
    if (members_.Size() > 1) {
        // Into layout order.
        const int32_t id = index_[members_.Back()->Number()];
        members_.Clear();
        for (McBlock* block : func_.Blocks()) {
            if (index_[block->Number()] == id) {
                members_.PushBack(block);
            }
        }
    }
    if (!engine_.Dominance().currentRoutine && !members_.Empty()) {
        engine_.Dominance().currentRoutine = members_[0]->Routine();
    }
    NumberScc();
}

bool McSccVnPass::IsReachable(McBlock* block, bool& newly) const {
    auto* info = block->Info<McVnBlockInfo>();
    if (info->reachable) {
        return true;
    }
    for (McBlock* pred : block->preds) {
        if (!McVnBlockReachable(pred)) {
            continue;
        }
        bool reaches = true;
        const McInst* term = pred->GetTerminator();
        if (pred->NumSuccs() > 1 && term && term->Is(McOp::IfThBit0, McOp::IfThBit1, McOp::IfWvBit0, McOp::IfWvBit1) &&
            McVnIsKnownConst(engine_, term->GetSrc(0))) {
            const bool nonZero = static_cast<uint32_t>(McVnConstValue(engine_, term->GetSrc(0))) != 0;
            const bool bit0 = term->Is(McOp::IfThBit0, McOp::IfWvBit0);
            const uint32_t chosen = (nonZero == bit0) ? 1 : 0;
            reaches = pred->GetSucc(chosen) == block;
        }
        if (reaches) {
            info->reachable = true;
            newly = true;
            return true;
        }
    }
    return false;
}

// What a simplification puts in place of an instruction is numbered next.
bool McSccVnPass::NumberFrom(McBlock* block, McInst* inst) {
    bool changed = false;
    while (inst) {
        McInst* prev = inst->Prev();
        changed = engine_.NumberInst(*inst) || changed;
        inst = inst->IsLive() ? inst->Next() : prev ? prev->Next() : block->FirstInst();
    }
    return changed;
}

bool McSccVnPass::NumberBlock(McBlock* block) {
    bool changed = false;
    if (block->IsLoopHead()) {
        // The phis of a loop head see each other's numbers from before this pass.
        ArenaVector<McInst*> phis(engine_.arena);
        for (McInst* inst = block->FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
            phis.PushBack(inst);
        }
        ArenaVector<std::pair<McVnOperandInfo*, McVnEntry*>> fresh(engine_.arena);
        for (McInst* phi : phis) {
            McVnOperandInfo* info = McVnInfoOf(engine_, phi->GetDst(0));
            McVnEntry* old = info ? info->entry : nullptr;
            changed = engine_.NumberInst(*phi) || changed;
            if (info && phi->IsLive()) {
                fresh.PushBack({info, info->entry});
                info->entry = old;
            }
        }
        for (auto& [info, entry] : fresh) {
            info->entry = entry;
        }
        return NumberFrom(block, block->FirstNonPhi()) || changed;
    }
    return NumberFrom(block, block->FirstInst());
}

bool McSccVnPass::RefoldPhis(McBlock* block) {
    bool changed = false;
    for (McInst* inst : block->Insts()) {
        McVnResolveSrcCopies(engine_, *inst);
        if (inst->IsPhi()) {
            changed = McVnFoldPhi(engine_, *inst) || changed;
        }
    }
    return changed;
}

void McSccVnPass::NumberScc() {
    engine_.SelectValidTable();
    const uint32_t n = members_.Size();
    bool newly = false;
    if (n == 1) {
        if (IsReachable(members_[0], newly)) {
            NumberBlock(members_[0]);
        }
        return;
    }
    const int32_t base = engine_.GetCounter();
    int32_t top = base;
    // Each pass starts from the same number, so numbers coincide when nothing changed. A bound keeps a function whose
    // numbers never settle from running on.
    for (uint32_t round = 0; round < 64; ++round) {
        engine_.NewOptimisticTable();
        engine_.SelectOptimisticTable();
        engine_.SetCounter(base);
        bool changed = false;
        for (McBlock* member : members_) {
            bool became = false;
            if (IsReachable(member, became)) {
                changed = NumberBlock(member) || became || changed;
            }
        }
        top = std::max(top, engine_.GetCounter());
        if (!changed) {
            break;
        }
    }
    engine_.SetCounter(top);
    engine_.SelectValidTable();
    for (McBlock* member : members_) {
        if (McVnBlockReachable(member)) {
            NumberBlock(member);
        }
    }
    if (engine_.DomEnabled()) {
        for (uint32_t round = 0; round < 64; ++round) {
            bool changed = false;
            for (McBlock* member : members_) {
                if (McVnBlockReachable(member)) {
                    changed = RefoldPhis(member) || changed;
                }
            }
            if (!changed) {
                break;
            }
        }
    }
}

}  // namespace yub::sc
