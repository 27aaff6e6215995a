// Turns the copies that the allocation left whole into moves of single dwords between the registers it chose. A merge
// becomes the moves that gather its parts in its destination, placed before it; the merge then reads its parts where
// they lie. The phi copies at the end of a block become the moves that write the phis' registers, placed before the
// terminator, and the phis read what reaches them over the edge. The moves of one copy act at once.
//
// Before: every value has its physical register. After: no phi copy is left, and every merge reads one dword per
// source from the registers that hold its destination's dwords.

#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/lower/parallel_moves.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

McOp MoveOpcode(McOperandKind kind) {
    return FileOf(kind) == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32;
}

bool IsRemoved(const McInst& inst) {
    return !inst.IsLive() || !inst.Block();
}

void Remove(McInst& inst) {
    inst.flags.Set(McFlag::Dead);
    if (inst.Block()) {
        inst.RemoveAndDestroy();
    }
}

// The lowest register that no unit uses, which breaks copy cycles; -1 when there is none, or when the coalescing
// has given the last register of the budget away. The allocator's used set is that of the last unit, which counts
// its callees only where its calls name their own signatures; a narrow call names a copy that knows nothing of them,
// and a register that some routine keeps a value in may not serve a cycle there.
void ChooseCopyScratchRegisters(McRegAllocator& ra) {
    for (RegFile file : kRegFiles) {
        int32_t& scratch = ra.copyScratchRegister[file];
        if (scratch == McRegAllocator::kCopyScratchAfterCoalescing) {
            scratch = -1;
            continue;
        }
        BitVector& taken = *ra.used[file]->Clone(ra.arena);
        for (McRoutine* routine : ra.func.routines) {
            if (!routine->signature) {
                continue;
            }
            for (uint32_t reg : RegistersOf(routine->signature->usedRegs, file)) {
                if (reg < taken.BitCount()) {
                    taken.SetBit(reg);
                }
            }
        }
        const std::optional<size_t> free = AlignedRangeAlloc(taken, 0, 1, 1);
        scratch = free ? static_cast<int32_t>(*free) : -1;
    }
}

// A dword of a value: where it lies once the copy has run.
struct Part {
    McOperand* operand;
    uint32_t byteOffset;
};

bool IsZeroImmediate(const McSrcEntry& src) {
    return src.operand && src.operand->IsImmediate() && src.operand->bits == 0;
}

void PropagateMergeDebugRecords(McRegAllocator& ra, const McInst& merge);

class CopyLowering {
public:
    explicit CopyLowering(McRegAllocator& ra)
        : ra_(ra),
          tracker_(ra.compiler.GetLayout().debugTracker),
          readers_(ra.arena, ra.budget.physical),
          moves_(ra.arena),
          parts_(ra.arena),
          pendingMerges_(ra.arena) {}

    void Run() {
        for (McBlock* block : ra_.func.Blocks()) {
            LowerBlock(*block);
        }
    }

private:
    void LowerBlock(McBlock& block);
    void LowerMerge(McInst& merge);
    void AddMergeMove(McInst& merge, McInst* move);
    void GiveBranchValueItsRegister(McBlock& block);
    void LowerPhiCopies(McBlock& block);
    void LowerPhiCopy(McInst& copy);
    void RewirePhi(McBlock& block, McInst& copy, const Part& part, int& incoming);

    void Reset() {
        readers_.Clear();
        moves_.Clear();
        parts_.Clear();
        pendingMerges_.Clear();
    }

    McInst* NewMove(McOperandKind kind, int32_t reg, McOperand* from, uint32_t byteOffset) {
        McInst* move = CreateMcInst(ra_.compiler, MoveOpcode(kind));
        move->SetDst(0, kind, reg, 4);
        move->SetSrcSlice(0, from, byteOffset, 4);
        return move;
    }

    McRegAllocator& ra_;
    ScDebugInfoTracker& tracker_;
    RaMoveReaders readers_;
    ArenaVector<McInst*> moves_;
    ArenaVector<Part> parts_;
    ArenaVector<McInst*> pendingMerges_;
};

void CopyLowering::LowerBlock(McBlock& block) {
    McRaBlockInfo& info = RaInfo(block);
    for (const auto& [id, inst] : info.removals) {
        Remove(*inst);
    }
    const uint32_t mergeCount = info.merges.Size();
    for (uint32_t i = 0; i < mergeCount; ++i) {
        if (McInst* merge = info.merges[i]; !IsRemoved(*merge)) {
            LowerMerge(*merge);
        }
    }
    GiveBranchValueItsRegister(block);
    if (!info.phiCopies.Empty()) {
        LowerPhiCopies(block);
    }
}

void CopyLowering::LowerMerge(McInst& merge) {
    Reset();
    const bool zeroing = merge.NumDsts() == 1 && merge.GetDstKind() == McOperandKind::VectorReg &&
                         std::ranges::all_of(merge.Srcs(), IsZeroImmediate);
    // The dwords that the sources give, in order; they fill the destinations in order.
    ArenaVector<Part> from(ra_.arena);
    for (const McSrcEntry& entry : merge.Srcs()) {
        for (uint32_t dword = 0; dword < (entry.accessSize + 3u) / 4; ++dword) {
            from.PushBack({entry.operand, entry.byteOffset + 4 * dword});
        }
    }
    // The moves write every destination as the first one's kind; a destination of the other file keeps its own.
    const McOperandKind firstKind = merge.GetDstKind(0);
    uint32_t dst = 0;
    uint32_t word = 0;
    for (uint32_t k = 0; k < from.Size();) {
        if (word >= merge.GetDst(dst)->Dwords()) {
            ++dst;
            word = 0;
        }
        const McOperand& to = *merge.GetDst(dst);
        const McOperandKind kind = FileOf(to.kind) == FileOf(firstKind) ? firstKind : to.kind;
        const int32_t target = to.number + static_cast<int32_t>(word);
        const Part source = from[k];
        const bool inPlace = source.operand->kind == kind &&
                             target == source.operand->number + static_cast<int32_t>(source.byteOffset / 4);
        uint32_t written = 1;
        if (RaInfo(merge).IsDstDwordDead(dst, word) || inPlace) {
            parts_.PushBack(source);
        } else if (zeroing && word + 1 < to.Dwords() && k + 1 < from.Size()) {
            McInst* move = CreateMcInst(ra_.compiler, McOp::VMovB64);
            move->SetDst(0, kind, target, 8);
            move->SetSrcImm64(0, 0);
            AddMergeMove(merge, move);
            parts_.PushBack({move->GetDst(), 4});
            tracker_.CopyPartRecords(static_cast<int32_t>(merge.Id()), static_cast<int32_t>(move->Id()),
                                     static_cast<int32_t>(parts_.Size() - 1));
            written = 2;
        } else {
            AddMergeMove(merge, NewMove(kind, target, source.operand, source.byteOffset));
        }
        word += written;
        k += written;
    }
    if (tracker_.IsEnabled()) {
        PropagateMergeDebugRecords(ra_, merge);
    }
    if (!moves_.Empty()) {
        SequenceMoves(ra_, {.before = &merge}, moves_, readers_);
        for (uint32_t j = parts_.Size(); j-- > 0;) {
            merge.SetSrcSlice(j, parts_[j].operand, parts_[j].byteOffset, 4);
        }
    }
    merge.sourcePos = {-1, 0};
}

// Its destination is the merge's part that it writes first.
void CopyLowering::AddMergeMove(McInst& merge, McInst* move) {
    parts_.PushBack({move->GetDst(), 0});
    readers_.AddSourceOf(*move);
    move->sourcePos = merge.sourcePos;
    moves_.PushBack(move);
    tracker_.CopyPartRecords(static_cast<int32_t>(merge.Id()), static_cast<int32_t>(move->Id()),
                             static_cast<int32_t>(parts_.Size() - 1));
}

// A terminator that feeds a phi writes the phi's register itself.
void CopyLowering::GiveBranchValueItsRegister(McBlock& block) {
    McInst* last = block.LastInst();
    if (!last || !last->IsTerminator() || last->Is(McOp::Call) || IsRemoved(*last) ||
        last->GetDstKind() != McOperandKind::VirtualScalar || !last->Info()) {
        return;
    }
    if (const McInst* phi = RaInfo(*last).linkedPhi) {
        const McOperand& to = *phi->GetDst();
        last->SetDst(0, to.kind, to.number, to.size);
    }
}

void CopyLowering::LowerPhiCopies(McBlock& block) {
    Reset();
    McRaBlockInfo& info = RaInfo(block);
    const uint32_t count = info.phiCopies.Size();
    ArenaVector<bool> lowered(ra_.arena);
    for (uint32_t j = 0; j < count; ++j) {
        McInst& copy = *info.phiCopies[j];
        const McInst* phi = RaInfo(copy).linkedPhi;
        const bool live = phi && !IsRemoved(*phi);
        lowered.PushBack(live);
        if (live) {
            LowerPhiCopy(copy);
        } else {
            parts_.PushBack({});
        }
    }
    if (!moves_.Empty()) {
        SequenceMoves(ra_, {.block = &block}, moves_, readers_);
    }
    for (McInst* merge : pendingMerges_) {
        block.InsertInstBeforeTerminator(merge);
        merge->flags.Clear(McFlag::Dead);
    }
    int incoming = -1;
    for (uint32_t j = 0; j < count; ++j) {
        McInst& copy = *info.phiCopies[j];
        if (lowered[j]) {
            RewirePhi(block, copy, parts_[j], incoming);
        }
        Remove(copy);
    }
    info.phiCopies.Clear();
}

void CopyLowering::LowerPhiCopy(McInst& copy) {
    const McInst& phi = *RaInfo(copy).linkedPhi;
    const McOperand& to = *phi.GetDst();
    McOperand* from = copy.GetSrc(0);
    const uint32_t offset = copy.GetSrcByteOffset(0);
    const int32_t first = from->number + static_cast<int32_t>(offset / 4);
    if (first == to.number && from->kind == to.kind) {
        parts_.PushBack({from, offset});
        return;
    }
    // The merge is a new value of the unit allocated last.
    const RegFile file = FileOf(to.kind);
    const int32_t joined = ra_.unit->NewValue(file, to.Dwords(), true);
    McInst* merge = CreateMcInst(ra_.compiler, McOp::Merge);
    merge->SetDst(0, VirtualKind(file), joined, to.size);
    for (uint32_t b = 0; b < copy.GetDst()->Dwords(); ++b) {
        if (RaInfo(phi).IsDstDwordDead(0, b)) {
            merge->SetSrcSlice(b, from, offset + 4 * b, 4);
            continue;
        }
        McInst* move = NewMove(to.kind, to.number + static_cast<int32_t>(b), from, offset + 4 * b);
        readers_.AddSourceOf(*move);
        moves_.PushBack(move);
        merge->SetSrcSlice(b, move->GetDst(), 0, 4);
    }
    parts_.PushBack({merge->GetDst(), 0});
    pendingMerges_.PushBack(merge);
}

// Source `incoming` of every phi of the successor comes over this edge; a routine's entry orders its phis' sources
// by its call sites.
void CopyLowering::RewirePhi(McBlock& block, McInst& copy, const Part& part, int& incoming) {
    McInst& phi = *RaInfo(copy).linkedPhi;
    const McBlock& successor = *phi.Block();
    if (incoming < 0) {
        incoming =
            successor.IsRoutineEntry() ? successor.Routine()->callSites.IndexOf(&block) : successor.IndexOfPred(&block);
    }
    if (incoming < 0) {
        // Phi lowering puts a phi's copies only on the edges that enter its block.
        ra_.compiler.Abort(ScStatus::VerificationFailed);
    }
    const auto src = static_cast<uint32_t>(incoming);
    const uint16_t size = phi.GetSrcAccessSize(src);
    phi.SetSrc(src, part.operand);
    phi.SetSrcByteOffset(src, part.byteOffset);
    phi.SetSrcAccessSize(src, size);
}

// Hands the records of a merge's dwords to the instructions that define them, down through the merges among those.
void PropagateMergeDebugRecords(McRegAllocator& ra, const McInst& merge) {
    ScDebugInfoTracker& tracker = ra.compiler.GetLayout().debugTracker;
    const auto id = static_cast<int32_t>(merge.Id());
    if (!tracker.HasRecords(id)) {
        return;
    }
    int32_t part = 0;
    for (uint32_t src = 0; src < merge.NumSrcs(); ++src) {
        const McInst* def = merge.SrcDef(src);
        if (!merge.GetSrc(src) || merge.GetSrc(src)->IsImmediateKind()) {
            continue;
        }
        for (uint32_t dword = 0; dword < SrcDwords(merge, src); ++dword) {
            if (def) {
                tracker.CopyPartRecords(id, static_cast<int32_t>(def->Id()), part);
            }
            ++part;
        }
        if (def && def->Is(McOp::Merge)) {
            PropagateMergeDebugRecords(ra, *def);
        }
    }
}

}  // namespace

void LowerCopies(McRegAllocator& ra) {
    ChooseCopyScratchRegisters(ra);
    CopyLowering(ra).Run();
}

}  // namespace yub::sc
