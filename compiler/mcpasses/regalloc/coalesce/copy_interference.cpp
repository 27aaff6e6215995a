/*
 * Walks each block from its last instruction to its first with a set of live units, and gives
 * every scanned definition edges to the units live just after it. Copies take a separate path that
 * pairs destination dwords with source dwords, so that the pair can later share a register. For
 * each instruction the order is fixed: sources that must outlast the definition go live,
 * definitions are scanned and end their liveness, then all sources go live. One live set serves
 * all blocks and is refilled from each block's live-out set.
 */
#include "compiler/mcpasses/regalloc/coalesce/copy_interference.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/regalloc/queries.h"

namespace yub::sc {
namespace {

class CopyInterferenceScan {
public:
    explicit CopyInterferenceScan(McRegAllocator& ra)
        : ra_(ra),
          file_(ra.file),
          units_(ra.unit->valueCount[ra.file]),
          virtualKind_(VirtualKind(ra.file)),
          physicalKind_(PhysicalKind(ra.file)),
          conflicts_(ra.arena) {}

    // The unit a destination dword stands for, or -1 outside the graph.
    int32_t DstUnit(const McOperand& dst, uint32_t k) const {
        // The sum is taken in 64 bits, so a large number plus k cannot wrap into the valid range.
        const int64_t unit = int64_t{dst.number} + k;
        return dst.number >= 0 && unit < units_ ? static_cast<int32_t>(unit) : -1;
    }

    // A LiveMask destination passes in the scalar file, but only ScanCopyDefs acts on it; ScanDefs
    // leaves it out.
    bool DstInFile(McOperandKind kind) const {
        return InFile(kind) || (file_ == RegFile::Scalar && kind == McOperandKind::LiveMask);
    }

    void InsertSource(SparseBitSet& live, const McInst& inst, uint32_t src) const {
        const int32_t unit = SrcUnit(inst, src, file_);
        for (uint32_t k = 0; unit >= 0 && k < SrcDwords(inst, src); ++k) {
            // Dwords past the last unit are dropped, as the set has room for the graph's units
            // only.
            if (static_cast<uint32_t>(unit) + k < units_) {
                live.Insert(unit + k);
            }
        }
    }

    // A Merge always counts. A scalar move needs only a whole destination, while a vector move
    // must also read its source whole, from a dword boundary and at least as wide as it writes: a
    // destination size of 8 with an access size of 4 is scanned as an ordinary definition.
    bool IsCopy(const McInst& inst) const {
        if (inst.Is(McOp::Merge)) {
            return true;
        }
        if (!IsFileCopyOpcode(inst, file_) || !WritesWholeDst(inst)) {
            return false;
        }
        return file_ == RegFile::Scalar || (SrcIsWholeRead(inst, 0) && inst.GetSrcByteOffset(0) % 4 == 0 &&
                                            inst.GetSrcAccessSize(0) >= inst.GetDst()->size);
    }

    // Groups the dwords of one destination and applies its register constraint. ScanCopyDefs
    // passes the live set to end the destination's liveness here; ScanDefs passes null and does
    // that itself after all its destinations.
    void FinishDst(RaInterferenceGraph& graph, const McInst& inst, uint32_t d, SparseBitSet* live) {
        const McOperand& dst = *inst.GetDst(d);
        const int32_t base = DstUnit(dst, 0);
        if (base < 0) {
            return;
        }
        // A destination that runs past the graph is cut short: base 8 of 10 units with 4 dwords
        // gives 2.
        const uint32_t count = std::min<uint32_t>(dst.Dwords(), units_ - static_cast<uint32_t>(base));
        if (live) {
            for (uint32_t k = 0; k < count; ++k) {
                live->TestAndClear(base + k);
            }
        }
        const McRaDstConstraint& constraint = RaInfo(inst).Constraint(d);
        graph.MakeGroup(base, count, static_cast<int32_t>(constraint.alignment));
        if (constraint.kind == McRaDstConstraint::Kind::FixedRegister) {
            for (uint32_t k = 0; k < count; ++k) {
                graph.Fix(base + k);
            }
        }
    }

    void Run(RaInterferenceGraph& graph) {
        SparseBitSet& live = *SparseBitSet::Create(ra_.scratchArena, units_);
        const ArenaVector<McBlock*>& blocks = ra_.unit->blocks[file_];
        for (uint32_t b = blocks.Size(); b-- > 0;) {
            const McBlock& block = *blocks[b];
            live.Clear();
            if (const SparseBitSet* out = RaInfo(block).liveOut) {
                for (const uint32_t unit : *out) {
                    if (unit < units_) {
                        live.Insert(unit);
                    }
                }
            }
            for (McInst* inst = block.LastInst(); inst; inst = inst->Prev()) {
                // Instructions that are not live are skipped whole, so their sources do not
                // stretch any live range.
                if (inst->IsLive()) {
                    ScanInst(graph, *inst, live);
                }
            }
        }
    }

    void ScanInst(RaInterferenceGraph& graph, const McInst& inst, SparseBitSet& live) {
        const McRaInstInfo& info = RaInfo(inst);
        if (!inst.IsPhi()) {
            for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
                // These sources go live before the destinations are scanned and so conflict with
                // them. Other sources are added afterwards, which lets a destination take the
                // register of a source that ends here.
                if (info.IsKeepThroughDef(i)) {
                    InsertSource(live, inst, i);
                }
            }
        }
        if (!info.Has(RaFlag::NoRegisterDst)) {
            if (IsCopy(inst)) {
                ScanCopyDefs(graph, inst, live);
            } else {
                ScanDefs(graph, inst, live);
            }
        }
        // A phi reads its sources on the incoming edges, so they do not become live inside this
        // block.
        if (!inst.IsPhi()) {
            for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
                InsertSource(live, inst, i);
            }
        }
    }

    // Pairs the dwords of all destinations with those of all sources as two running sequences.
    // Sources of 1 and 2 dwords against a destination of 3 pair its dwords with source 0 dword 0,
    // source 1 dword 0 and source 1 dword 1.
    void ScanCopyDefs(RaInterferenceGraph& graph, const McInst& inst, SparseBitSet& live) {
        uint32_t src = 0;
        uint32_t used = 0;  // Dwords of `src` paired so far.
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.GetDst(d);
            if (!dst || !DstInFile(dst->kind)) {
                continue;
            }
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                while (src < inst.NumSrcs() && used >= SrcDwords(inst, src)) {
                    ++src;
                    used = 0;
                }
                // Stays -1 when the sources have run out or this one lies in another file; then no
                // live unit is exempt.
                int32_t paired = -1;
                if (src < inst.NumSrcs()) {
                    const int32_t first = SrcUnit(inst, src, file_);
                    paired = first < 0 ? -1 : first + static_cast<int32_t>(used);
                    ++used;
                }
                // Looked at only after the source position has moved on, so a dword outside the
                // graph does not upset the pairing of those behind it.
                const int32_t unit = DstUnit(*dst, k);
                if (unit < 0) {
                    continue;
                }
                // The set still holds the destination's own dwords that live on, so these conflict
                // with one another.
                for (const uint32_t member : live) {
                    if (static_cast<int32_t>(member) != paired) {
                        graph.AddEdge(unit, member);
                    }
                }
            }
            FinishDst(graph, inst, d, &live);
        }
    }

    void ScanDefs(RaInterferenceGraph& graph, const McInst& inst, SparseBitSet& live) {
        const McRaInstInfo& info = RaInfo(inst);
        const bool restricted =
            file_ == RegFile::Vector && inst.Has(McFlag::WritesInactiveLanes) && info.liveThrough != nullptr;
        ArenaStdVector<uint32_t>& conflicts = conflicts_;
        conflicts.clear();
        // With liveThrough its members come first and the live units follow. A unit in both
        // appears twice, which AddEdge reduces to one edge.
        for (const uint32_t member : restricted ? *info.liveThrough : live) {
            if (member < units_) {
                conflicts.push_back(member);
            }
        }
        if (restricted) {
            // What the instruction writes in lanes that are not running must keep clear of what is live there too.
            for (const uint32_t member : live) {
                conflicts.push_back(member);
            }
        }
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.GetDst(d);
            if (!dst || !DstInFile(dst->kind) || dst->kind == McOperandKind::LiveMask) {
                continue;
            }
            for (const uint32_t member : conflicts) {
                for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                    if (const int32_t unit = DstUnit(*dst, k); unit >= 0) {
                        graph.AddEdge(unit, member);
                    }
                }
            }
            FinishDst(graph, inst, d, nullptr);
        }
        // Two results of one instruction that both live on conflict with each other.
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.GetDst(d);
            if (!dst || !DstInFile(dst->kind) || dst->kind == McOperandKind::LiveMask) {
                continue;
            }
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                if (const int32_t unit = DstUnit(*dst, k); unit >= 0) {
                    live.TestAndClear(unit);
                }
            }
        }
    }

private:
    bool InFile(McOperandKind kind) const { return kind == virtualKind_ || kind == physicalKind_; }

    McRegAllocator& ra_;
    RegFile file_;
    uint32_t units_;
    McOperandKind virtualKind_;
    McOperandKind physicalKind_;
    ArenaStdVector<uint32_t> conflicts_;  // Of the instruction whose destinations are being scanned.
};

}  // namespace

bool IsFileCopyOpcode(const McInst& inst, RegFile file) {
    return file == RegFile::Scalar ? inst.Is(McOp::SMovB32, McOp::SMovB64) : inst.Is(McOp::VMovB32, McOp::VMovB64);
}

bool WritesWholeDst(const McInst& inst) {
    // An instruction that is no vector ALU instruction counts as writing its destination whole.
    const McVopInst* vop = inst.AsVectorAlu();
    return !vop || (!vop->HasNarrowDst() && !vop->HasOutputModifiers());
}

void BuildCopyInterference(McRegAllocator& ra, RaInterferenceGraph& graph) {
    CopyInterferenceScan(ra).Run(graph);
}

}  // namespace yub::sc
