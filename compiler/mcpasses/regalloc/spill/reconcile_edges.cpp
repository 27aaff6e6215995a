// A loop's header was walked before its latch, and fixed where it expects its values. At the end of the latch the
// values are put where the header wants them: those still in registers keep them, the phis' inputs for the edge are
// reloaded when they were lost, and values evicted on the way are reloaded too and marked for the repair. Scalars are
// only marked.

#include <algorithm>

#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"

namespace yub::sc {
namespace {

// Ascending, and ties keep their order. The library's stable sort would take a buffer from the heap; these lists are
// short.
template <typename Range, typename Less>
void StableSort(Range& range, Less less) {
    const auto first = std::ranges::begin(range);
    for (auto next = first; next != std::ranges::end(range); ++next) {
        for (auto item = next; item != first && less(*item, item[-1]); --item) {
            std::iter_swap(item, item - 1);
        }
    }
}

}  // namespace

void McRaSpiller::ReconcileSuccessorEdges(McBlock& block, BitVector& spillSet) {
    if (!edgeRegisters_) {
        edgeRegisters_ = BitVector::Create(ra.arena, registerCount);
        edgeValues_ = SparseBitSet::Create(ra.arena, numbers);
    }
    const SparseBitSet& exit = *RaInfo(block).liveOut;
    for (uint32_t i = 0; i < NumSuccs(block); ++i) {
        McBlock* successor = Succ(block, i);
        if (!successor || !IsProcessed(*successor)) {
            continue;
        }
        if (file == RegFile::Vector) {
            // An edge that still disagrees with its target would hand the loop wrong values.
            if (!ReconcileVectorEdge(block, *successor, spillSet, false) &&
                !ReconcileVectorEdge(block, *successor, spillSet, true)) {
                ra.FailOutOfRegisters();
            }
            continue;
        }
        ArenaVector<uint32_t> evicted(ra.arena);
        for (uint32_t v : *RaInfo(*successor).liveIn) {
            if (v >= numbers) {
                break;
            }
            const bool reloaded = writer->WasReloaded(v) || writer->WasReloaded(FirstOf(v));
            // A pinned value stays in its registers, but for an exec save that a wide source pushed out on the way.
            const bool lost = slots[v].pins != 0 && !slots[v].location.IsAssigned() && !reloaded && slots[v].def;
            const bool kept = (exit.Contains(v) || slots[v].pins != 0) && !lost && !reloaded;
            if (!kept) {
                spillSet.SetBit(FirstOf(v));
            }
            if (lost && std::find(evicted.begin(), evicted.end(), FirstOf(v)) == evicted.end()) {
                evicted.PushBack(FirstOf(v));
            }
        }
        for (const uint32_t first : evicted) {
            ReloadForScalarEdge(block, *successor, first);
        }
    }
}

// The successor was walked with the value in registers; the end of the block loads it again, into registers that
// nothing either side still needs, and the repair joins it with the value that the other ways bring. When the block's
// end holds no such range, values that no walked successor takes in registers, nor the block's tail reads, give up
// theirs, as the vector file's edges let them: they leave the block's exit set and are loaded again where read.
void McRaSpiller::ReloadForScalarEdge(McBlock& block, const McBlock& successor, uint32_t first) {
    BitVector& registers = *edgeRegisters_;
    SparseBitSet& values = *edgeValues_;
    SparseBitSet& exit = *RaInfo(block).liveOut;
    McInst* const tail = FirstOfBlockTail(block);
    const RaValueSlot& slot = slots[first];
    const uint32_t n = DwordsOf(first);
    const uint32_t alignment = std::max(AlignmentOf(*slot.def, slot.dst), 1u);
    const auto mark = [&](uint32_t v) {
        if (v >= numbers) {
            return;
        }
        if (const RegLocation at = slots[v].location; at.IsAssigned() && at.lane == 0) {
            registers.SetBit(static_cast<uint32_t>(at.reg));
            values.Insert(v);
        }
    };
    // What must keep its register at the block's end: the successor's entry, what the tail reads, what any other
    // walked successor takes in registers, and with `withExit` all that the block's end holds.
    const auto collect = [&](bool withExit) {
        registers.ClearAll();
        ReserveRegisters(registers, true);
        values.Clear();
        for (uint32_t v : *RaInfo(successor).liveIn) {
            mark(v);
        }
        for (uint32_t i = 0; i < NumSuccs(block); ++i) {
            if (const McBlock* other = Succ(block, i); other && IsProcessed(*other)) {
                for (uint32_t v : *RaInfo(*other).liveIn) {
                    mark(v);
                }
            }
        }
        for (McInst* inst = tail; inst; inst = inst->Next()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (const int32_t v = SrcNumber(*inst, i); v >= 0) {
                    for (uint32_t k = 0; k < DwordsOf(static_cast<uint32_t>(v)); ++k) {
                        mark(FirstOf(static_cast<uint32_t>(v)) + k);
                    }
                }
            }
        }
        for (uint32_t v : exit) {
            if (withExit || (v < numbers && slots[v].pins != 0)) {
                mark(v);
            }
        }
    };
    collect(true);
    // Where the successor expects it, or where the next attempt's choice of registers may move it from.
    const RegLocation at = ExpectedEntryLocation(first, successor);
    int32_t reg = at.lane == 0 && !registers.AnyInRange(static_cast<size_t>(at.reg), n) ? at.reg : -1;
    if (reg < 0) {
        std::optional<size_t> run = AlignedRangeAlloc(registers, 0, n, alignment);
        if (!run || *run + n > allocatable) {
            collect(false);
            run = AlignedRangeAlloc(registers, 0, n, alignment);
            if (!run || *run + n > allocatable) {
                ra.FailOutOfRegisters();
            }
            GiveUpExitRegisters(block, static_cast<uint32_t>(*run), n);
        }
        reg = static_cast<int32_t>(*run);
    }
    ReloadValue(*slot.def, slot.dst, nullptr, &block, values, registers, reg, false);
}

// Every value of the block's exit set that holds a register of r .. r+n-1 leaves it, all its dwords.
void McRaSpiller::GiveUpExitRegisters(McBlock& block, uint32_t r, uint32_t n) {
    SparseBitSet& exit = *RaInfo(block).liveOut;
    ArenaVector<uint32_t> leaving(ra.arena);
    for (uint32_t v : exit) {
        const RegLocation at = v < numbers ? slots[v].location : RegLocation{};
        if (at.IsAssigned() && at.lane == 0 && static_cast<uint32_t>(at.reg) >= r &&
            static_cast<uint32_t>(at.reg) < r + n) {
            leaving.PushBack(FirstOf(v));
        }
    }
    for (const uint32_t first : leaving) {
        for (uint32_t k = 0; k < DwordsOf(first); ++k) {
            if (exit.TestAndClear(first + k)) {
                slots[first + k].location = {};
            }
        }
    }
}

bool McRaSpiller::ReconcileVectorEdge(McBlock& block, McBlock& successor, BitVector& spillSet, bool second) {
    BitVector& registers = *edgeRegisters_;
    SparseBitSet& values = *edgeValues_;
    registers.ClearAll();
    ReserveRegisters(registers, true);
    values.Clear();
    const int edge = successor.IndexOfPred(&block);
    YUB_ASSERT(edge >= 0);
    const SparseBitSet& entry = *RaInfo(successor).liveIn;
    const SparseBitSet& exit = *RaInfo(block).liveOut;
    // What the successor expects in registers but the block's end no longer holds, or what the second attempt lets
    // go, was evicted on the way: it is reloaded at the end of the block and repaired like any other reload. Left out,
    // the successor would read whatever took its registers.
    ArenaVector<uint32_t> lost(ra.arena);
    for (uint32_t v : entry) {
        if (v >= numbers) {
            continue;
        }
        if (!(second ? slots[v].pins != 0 : exit.Contains(v))) {
            if (slots[v].def) {
                lost.PushBack(v);
            }
            continue;
        }
        // Until the moves of the edge, the value is where the block left it, which need not be where the successor
        // expects it when it was reloaded on the way; no reload may take either register.
        const RegLocation at = ExpectedEntryLocation(v, successor);
        Pin(InstructionPins, v);
        registers.SetBit(static_cast<uint32_t>(at.reg));
        if (const RegLocation now = slots[v].location; now.IsAssigned() && now.lane == 0) {
            registers.SetBit(static_cast<uint32_t>(now.reg));
        }
        values.Insert(v);
    }

    ArenaVector<McInst*> phis(ra.arena);
    for (McInst* phi = successor.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
        if (phi->IsLive() && phi->Info() && (phi->GetDstKind() == NewValueKind() || phi->GetDstKind() == FixedKind())) {
            phis.PushBack(phi);
        }
    }
    StableSort(phis, DstSizeLess);
    for (uint32_t i = phis.Size(); i-- > 0;) {
        ReconcileEdgePhiInput(false, second, block, *phis[i], static_cast<uint32_t>(edge), values, registers);
    }
    // What only the copies into the successor's phis read keeps the registers that it is reloaded into here: those
    // copies come after every reload of the edge, and a later reload must not take them first.
    SparseBitSet& copiedOnly = *SparseBitSet::Create(ra.arena, numbers);
    for (uint32_t v : values) {
        if (!entry.Contains(v)) {
            copiedOnly.Insert(v);
        }
    }

    edgeList_.Clear();
    for (uint32_t v : values) {
        edgeList_.PushBack(&slots[v]);
    }
    for (uint32_t v : lost) {
        edgeList_.PushBack(&slots[v]);
    }
    StableSort(edgeList_, [](const RaValueSlot* a, const RaValueSlot* b) {
        return a->def->GetDst(a->dst)->size < b->def->GetDst(b->dst)->size;
    });
    for (uint32_t i = edgeList_.Size(); i-- > 0;) {
        const auto v = static_cast<uint32_t>(edgeList_[i] - slots.data());
        const RaValueSlot& slot = *edgeList_[i];
        const uint32_t first = FirstOf(v);
        const uint32_t n = DwordsOf(v);
        const bool stillIn = values.Contains(v);
        const bool reloaded = writer->WasReloaded(v) || writer->WasReloaded(first);
        if (stillIn && !reloaded) {
            continue;
        }
        spillSet.SetBit(first);
        if (stillIn) {
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (values.TestAndClear(first + k) && slots[first + k].location.IsAssigned()) {
                registers.ClearBit(static_cast<uint32_t>(slots[first + k].location.reg));
            }
        }
        const int32_t reg =
            ChooseRegister(first, n, AlignmentOf(*slot.def, slot.dst), &values, &registers, true, true, !second);
        if (reg < 0) {
            DrainPinSet(InstructionPins);
            return false;
        }
        ReloadValue(*slot.def, slot.dst, nullptr, &block, values, registers, reg, false);
        for (uint32_t k = 0; k < n; ++k) {
            if (!entry.Contains(first + k) && !copiedOnly.Contains(first + k)) {
                registers.ClearBit(static_cast<uint32_t>(reg) + k);
                values.TestAndClear(first + k);
            } else {
                Pin(InstructionPins, first + k);
            }
        }
    }

    SparseBitSet& blockExit = *RaInfo(block).liveOut;
    blockExit.Clear();
    for (uint32_t v : values) {
        if (v < blockExit.Universe()) {
            blockExit.Insert(v);
        }
    }
    for (uint32_t i = phis.Size(); i-- > 0;) {
        if (!ReconcileEdgePhiInput(true, false, block, *phis[i], static_cast<uint32_t>(edge), values, registers)) {
            DrainPinSet(InstructionPins);
            return false;
        }
    }
    DrainPinSet(InstructionPins);
    return true;
}

bool McRaSpiller::ReconcileEdgePhiInput(bool secondPhase, bool second, McBlock& block, McInst& phi, uint32_t edge,
                                        SparseBitSet& values, BitVector& registers) {
    const EdgeInput input = EdgeInputOf(phi, edge);
    if (!input.copy || !input.value || !input.copy->GetSrc(0) || input.copy->GetSrc(0)->IsImmediateKind() ||
        !InFile(input.copy->SrcKind(0)) || input.v >= numbers) {
        return true;
    }
    const bool ok = PhiSourceInRegisters(phi, edge);
    const uint32_t dwords = SrcDwords(*input.copy, 0);
    if (!secondPhase && ok) {
        for (uint32_t k = 0; k < dwords && input.v + input.offset + k < numbers; ++k) {
            const uint32_t u = input.v + input.offset + k;
            values.Insert(u);
            registers.SetBit(static_cast<uint32_t>(ExpectedEntryLocation(u, block).reg));
        }
    }
    if (secondPhase && !ReloadEdgePhiInput(!ok, block, *input.copy, input.value, input.v, values, registers)) {
        return false;
    }
    if (second && ok) {
        EvictRange(ExpectedEntryLocation(input.v + input.offset, block).reg, dwords, registers, values);
        // A part that holds no register at the block's end is let go with the rest, so that it is loaded again for
        // the copy: left among the values in registers, the copy would read a register that a reload of the edge
        // takes.
        for (uint32_t k = 0; k < dwords && input.v + input.offset + k < numbers; ++k) {
            const uint32_t u = input.v + input.offset + k;
            if (!slots[u].location.IsAssigned() && !RaInfo(*phi.Block()).liveIn->Contains(u)) {
                values.TestAndClear(u);
            }
        }
    }
    return true;
}

bool McRaSpiller::ReloadEdgePhiInput(bool notInRegisters, McBlock& block, McInst& copy, McInst* value, uint32_t v,
                                     SparseBitSet& values, BitVector& registers) {
    if (!notInRegisters) {
        if (const RaReplacement* replacement = CurrentDef(block, v)) {
            copy.ReplaceSrcKeepSlice(0, replacement->inst->GetDst());
        }
        return true;
    }
    const uint32_t offset = copy.GetSrcByteOffset(0) / 4;
    if (!value->GetDst() || static_cast<uint32_t>(value->GetDst()->number) != v) {
        value = slots[v].def;
    }
    // Where the copy reads an earlier reload of a part of a wider value, `v` is the unit of that part and the copy's
    // offset lies within the reload: the dword that it reads lies that far into the value.
    const uint32_t dword = v + offset - static_cast<uint32_t>(value->GetDst()->number);
    for (uint32_t k = 0; k < SrcDwords(copy, 0); ++k) {
        const uint32_t u = v + offset + k;
        if (u < bound && values.TestAndClear(u) && slots[u].location.IsAssigned()) {
            registers.ClearBit(static_cast<uint32_t>(slots[u].location.reg));
        }
    }
    const uint32_t alignment = AlignmentOf(*value, 0);
    if (alignment < 2 && copy.GetDst()->Dwords() == 1) {
        McInst* reload = ReloadEdgeDword(*value, dword, block, values, registers);
        if (!reload) {
            return false;
        }
        copy.SetSrcSlice(0, reload->GetDst(), 0, 4);
        return true;
    }
    const std::optional<size_t> run =
        AlignedRangeAlloc(registers, 0, value->GetDst()->Dwords(), std::max(alignment, 1u));
    if (!run) {
        return false;
    }
    McInst* reload = ReloadValue(*value, 0, nullptr, &block, values, registers, static_cast<int32_t>(*run), false);
    copy.ReplaceSrcKeepSlice(0, reload->GetDst());
    if (dword != offset) {
        copy.SetSrcSlice(0, reload->GetDst(), 4 * dword, copy.GetSrcAccessSize(0));
    }
    return true;
}

}  // namespace yub::sc
