// The pressure count before an attempt at one file: a backward walk of every block from its live-out set. It marks the
// dwords that die at each instruction, removes what nothing reads, keeps the units that are live across a fixed
// definition or a call out of its registers, and returns the largest number of units that are live at once.
//
// Sources that must keep their registers while an instruction writes its results become live before the results are
// taken out of the live set; the others after. The prologue merge and what feeds it are not counted: their registers
// are found later, among those that nothing else uses.

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

bool IsOfFile(const McOperand* operand, RegFile file) {
    return operand && (operand->kind == PhysicalKind(file) || operand->kind == VirtualKind(file));
}

void SetClipped(BitVector& set, uint32_t first, uint32_t count) {
    for (uint32_t reg = first; reg < first + count && reg < set.BitCount(); ++reg) {
        set.SetBit(reg);
    }
}

class PressureScan {
public:
    PressureScan(McRegAllocator& ra, DeadCodeRemoval removal)
        : ra_(ra),
          unit_(*ra.unit),
          file_(ra.file),
          pruneAll_(removal == DeadCodeRemoval::All),
          afterSpill_(removal == DeadCodeRemoval::SpillCodeOnly),
          coalescing_(ra.CoalescesCopies()),
          exclusions_(*ra.exclusions[ra.file]),
          live_(ra.arena, unit_.valueCount[ra.file]),
          droppedLaneRegs_(ra.arena, unit_.valueCount[ra.file]),
          laneRegs_(ra.arena, unit_.valueCount[ra.file]),
          prologueFeeders_(ra.arena, unit_.valueCount[ra.file]),
          fixedDefs_(ra.arena, ra.budget.physical[ra.file]) {}

    uint32_t Run() {
        exclusions_.Clear();
        ra_.copyPartners.Clear();
        for (McBlock* block : unit_.blocks[file_]) {
            ScanBlock(*block);
        }
        if (file_ == RegFile::Vector) {
            FinishLaneRegisters();
        }
        if (anySpillMark_ && file_ == RegFile::Vector) {
            return std::max(maxLive_, ScanForwardPressure(ra_));
        }
        return maxLive_;
    }

private:
    McOp ReloadOpcode() const { return file_ == RegFile::Scalar ? McOp::VReadlaneB32 : McOp::BufferLoadDword; }

    void Raise() { maxLive_ = std::max(maxLive_, cur_); }

    void ScanBlock(McBlock& block) {
        McRaBlockInfo& info = RaInfo(block);
        anySpillMark_ |= info.hasSpillCode;
        live_.Assign(*info.liveOut);
        const bool fromExtended = info.headerMark && file_ == RegFile::Vector && info.extendedLiveOut;
        cur_ = fromExtended ? info.extendedLiveOut->Count() : live_.Count();
        Raise();
        sawPrologue_ = false;
        for (McInst* inst : block.InstsReversed()) {
            ScanInst(*inst, info);
        }
    }

    void ScanInst(McInst& inst, McRaBlockInfo& blockInfo) {
        McRaInstInfo& info = RaInfo(inst);
        if (!inst.IsLive() || (!info.HasFileOperands(file_) && !inst.Is(McOp::Call, McOp::STrap))) {
            return;
        }
        feedsPrologue_ = false;
        info.ClearDeadDsts();
        ForgetDyingMarks(inst, info);
        if (inst.Is(McOp::VWritelaneB32) && file_ == RegFile::Vector) {
            InsertClipped(laneRegs_, inst.GetDst()->number);
        }
        if (!info.Has(RaFlag::NoRegisterDst)) {
            if (MarkDeadDsts(inst, info) && IsRemovable(inst, info)) {
                Remove(inst, blockInfo);
                return;
            }
            NoteCopyPartners(inst, info);
            AddUses(inst, info, true);
            Raise();
            TakeDefinitions(inst);
        }
        NoteCall(inst);
        AddUses(inst, info, false);
        Raise();
        if (file_ == RegFile::Vector) {
            NoteVectorSpecials(inst, info);
        } else if (inst.Is(McOp::SCbranchFork) && inst.NumSrcs() != 0 &&
                   IsPhysicalReg(inst.SrcKind(inst.NumSrcs() - 1))) {
            MarkAllDying(inst, info, inst.NumSrcs() - 1);
        }
        if (afterSpill_) {
            TrimReloadMerge(inst, info);
        }
    }

    // The marks of an earlier count may no longer hold: spill code reads values after their former last readers.
    void ForgetDyingMarks(const McInst& inst, McRaInstInfo& info) const {
        for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
            if (info.AnySrcDwordDying(s) && FileOf(inst.SrcKind(s)) == file_) {
                info.ClearDyingSrcDwords(s, SrcDwords(inst, s));
            }
        }
    }

    static void InsertClipped(SparseBitSet& set, int64_t member) {
        if (member >= 0 && member < set.Universe()) {
            set.Insert(static_cast<uint32_t>(member));
        }
    }

    // Returns whether every destination is of the file and wholly dead.
    bool MarkDeadDsts(const McInst& inst, McRaInstInfo& info) {
        bool sameFile = true;
        bool anyDead = false;
        bool allDead = inst.NumDsts() != 0;
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.Dsts()[d];
            if (!IsOfFile(dst, file_)) {
                sameFile = false;
                continue;
            }
            NoteFixedVectorDef(inst, info, d);
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                if (!live_.Contains(dst->number + k)) {
                    info.MarkDeadDstDword(d, k);
                    anyDead = true;
                } else {
                    allDead = false;
                }
            }
        }
        return sameFile && anyDead && allDead;
    }

    // The lanes of spilled scalars must not lie in a register that is written at a fixed place.
    void NoteFixedVectorDef(const McInst& inst, McRaInstInfo& info, uint32_t d) {
        const McRaDstConstraint& constraint = info.Constraint(d);
        if (file_ != RegFile::Vector || constraint.kind != McRaDstConstraint::Kind::FixedRegister) {
            return;
        }
        const auto* input = inst.TryAs<McInitInst>();
        const bool savedInput = input && input->role == InputRole::CalleeSaved;
        const bool restore = inst.Is(McOp::CalleeRestore) ||
                             (info.Has(RaFlag::CalleeSaveCode) && (inst.IsLoad() || inst.Is(McOp::VReadlaneB32)));
        if (!savedInput && !restore) {
            SetClipped(fixedDefs_, constraint.reg, inst.GetDst(d)->Dwords());
        }
    }

    bool IsRemovable(const McInst& inst, const McRaInstInfo& info) const {
        const bool special = inst.Is(ReloadOpcode(), McOp::Merge) || (inst.IsPhi() && file_ == RegFile::Vector) ||
                             info.Has(RaFlag::SpillCode);
        // Control flow stays whatever it defines.
        const bool control = inst.IsTerminator() || inst.Is(McOp::Call, McOp::STrap);
        return (pruneAll_ || (afterSpill_ && special)) && !info.Has(RaFlag::Kept) && !control;
    }

    void Remove(McInst& inst, McRaBlockInfo& blockInfo) {
        if (inst.IsPhi() || inst.Is(McOp::Merge)) {
            inst.flags.Set(McFlag::Dead);
            for (uint32_t s = 0; inst.IsPhi() && s < inst.NumSrcs(); ++s) {
                if (McInst* def = inst.SrcDef(s); def && !IsImmediateKind(inst.SrcKind(s))) {
                    def->flags.Set(McFlag::Dead);
                }
            }
            return;
        }
        const McOperand& dst = *inst.GetDst();
        if (inst.Is(McOp::InitOpnd, McOp::SysInput) && IsPhysicalReg(dst.kind)) {
            for (uint32_t k = 0; k < dst.Dwords(); ++k) {
                blockInfo.liveIn->TestAndClear(dst.number + k);
            }
        }
        if (inst.Is(McOp::VWritelaneB32) && static_cast<uint32_t>(dst.number) < unit_.livenessCount[file_]) {
            InsertClipped(droppedLaneRegs_, dst.number);
        }
        inst.RemoveAndDestroy();
    }

    void NoteCopyPartners(const McInst& inst, const McRaInstInfo& info) {
        if (coalescing_ || !inst.IsPhi() || info.Has(RaFlag::BranchJoin) || !IsOfFile(inst.GetDst(), file_) ||
            inst.NumSrcs() != 2) {
            return;
        }
        const auto first = FindPhiCopySource(inst, 0);
        const auto second = FindPhiCopySource(inst, 1);
        const auto phi = static_cast<uint32_t>(inst.GetDst()->number);
        const auto pair = [&](uint32_t a, uint32_t b) {
            // The newest partner is asked first.
            ra_.copyPartners.Add(a, b);
            ra_.copyPartners.Add(b, a);
        };
        if (first) {
            pair(first->unit, phi);
        }
        if (second) {
            pair(second->unit, phi);
        }
        if (first && second) {
            pair(first->unit, second->unit);
        }
    }

    // Before the definitions, the sources that are kept through them; after them, every source not yet live, so that
    // also an instruction whose results take no register keeps its kept sources alive.
    void AddUses(const McInst& inst, McRaInstInfo& info, bool early) {
        if (early && !info.MayKeepThroughDef()) {
            return;
        }
        for (uint32_t s = inst.NumSrcs(); s-- > 0;) {
            if (early && !info.IsKeepThroughDef(s)) {
                continue;
            }
            const int32_t unit = SrcUnit(inst, s, file_);
            if (unit < 0) {
                continue;
            }
            for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
                const uint32_t v = unit + k;
                if (v >= live_.Universe() || live_.Contains(v)) {
                    continue;
                }
                info.MarkDyingSrcDword(s, k);
                live_.Insert(v);
                if (&inst == ra_.prologueMerge || (!early && feedsPrologue_)) {
                    prologueFeeders_.Insert(v);
                    sawPrologue_ = true;
                } else {
                    ++cur_;
                }
            }
        }
    }

    void TakeDefinitions(const McInst& inst) {
        for (const McOperand* dst : inst.Dsts()) {
            if (!IsOfFile(dst, file_)) {
                continue;
            }
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                const uint32_t v = dst->number + k;
                if (v < live_.Universe() && live_.TestAndClear(v) && &inst != ra_.prologueMerge) {
                    if (sawPrologue_ && prologueFeeders_.Contains(v)) {
                        feedsPrologue_ = true;
                    } else {
                        --cur_;
                    }
                }
            }
        }
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.Dsts()[d];
            if (!dst) {
                continue;
            }
            const McRaDstConstraint& constraint = RaInfo(inst).Constraint(d);
            std::optional<uint32_t> base;
            if (constraint.kind == McRaDstConstraint::Kind::FixedRegister && constraint.file == file_) {
                base = constraint.reg;
            }
            if (dst->kind == PhysicalKind(file_)) {
                base = dst->number;
            }
            if (base) {
                for (uint32_t v : live_) {
                    exclusions_.ExcludeRange(v, *base, dst->Dwords());
                }
            }
        }
    }

    // What is live across a call may not lie in a register that the callee changes.
    void NoteCall(const McInst& inst) {
        McFuncSignature* callee = CalleeOf(inst);
        if (!callee) {
            return;
        }
        const BitVector& clobbered = RegistersOf(callee->givenRegs, file_);
        if (file_ == RegFile::Vector) {
            for (uint32_t reg : clobbered) {
                SetClipped(fixedDefs_, reg, 1);
            }
        }
        for (uint32_t v : live_) {
            exclusions_.ExcludeSet(v, clobbered);
        }
        maxLive_ = std::max<uint32_t>(maxLive_, static_cast<uint32_t>(clobbered.Count()) + cur_);
    }

    static void MarkAllDying(const McInst& inst, McRaInstInfo& info, uint32_t s) {
        for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
            info.MarkDyingSrcDword(s, k);
        }
    }

    void NoteVectorSpecials(const McInst& inst, McRaInstInfo& info) {
        if (inst.Is(McOp::SMovreldB32, McOp::SMovreldB64, McOp::VMovreldB32, McOp::VMovrelsdB32)) {
            for (uint32_t s = 2; s < inst.NumSrcs(); ++s) {
                if (IsPhysicalReg(inst.SrcKind(s))) {
                    MarkAllDying(inst, info, s);
                }
            }
        }
        // An image address of fewer than four dwords is read as four: the rest must not lie past the file.
        if (inst.IsImage() && SrcUnit(inst, 0, RegFile::Vector) >= 0) {
            const McOperand& tuple = *inst.SrcDef(0)->GetDst(SrcDefIndex(inst, 0));
            const uint32_t dwords = tuple.Dwords();
            const uint32_t physical = ra_.budget.physical[file_];
            if (dwords < 4 && tuple.number >= 0) {
                exclusions_.ExcludeRange(tuple.number + dwords - 1, physical - (4 - dwords), 4 - dwords);
            }
        }
    }

    bool ReadByOtherPart(const McInst& merge, uint32_t part, int32_t v) const {
        for (uint32_t s = 0; s < merge.NumSrcs(); ++s) {
            if (s != part && !merge.SrcIsImm(s) && SrcUnit(merge, s, file_) == v) {
                return true;
            }
        }
        return false;
    }

    // A merge of reloads of which nothing is read lets go of the reloads.
    void TrimReloadMerge(McInst& inst, McRaInstInfo& info) {
        if (!inst.Is(McOp::Merge) || !IsOfFile(inst.GetDst(), file_)) {
            return;
        }
        const McOperandKind kind = inst.GetDstKind();
        for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
            if (inst.SrcKind(s) != kind || !inst.SrcDef(s) || !inst.SrcDef(s)->Is(ReloadOpcode())) {
                return;
            }
        }
        for (uint32_t k = 0; k < inst.GetDst()->Dwords() && k < inst.NumSrcs(); ++k) {
            const int32_t v = SrcUnit(inst, k, file_);
            if (v >= 0 && info.IsDstDwordDead(0, k) && info.IsSrcDwordDying(k, 0)) {
                // A reload that another part of the merge reads stays live for that part.
                if (!ReadByOtherPart(inst, k, v)) {
                    live_.TestAndClear(v);
                }
                inst.SetSrcImm(k, 0);
            }
        }
    }

    void FinishLaneRegisters() {
        for (uint32_t v : laneRegs_) {
            exclusions_.ExcludeSet(v, fixedDefs_);
        }
        if (droppedLaneRegs_.IsEmpty()) {
            return;
        }
        for (McBlock* block : unit_.blocks[file_]) {
            McRaBlockInfo& info = RaInfo(*block);
            for (uint32_t v : droppedLaneRegs_) {
                for (SparseBitSet* set : {info.liveIn, info.liveOut, info.extendedLiveIn, info.extendedLiveOut}) {
                    if (set) {
                        set->TestAndClear(v);
                    }
                }
            }
        }
    }

    McRegAllocator& ra_;
    McRaUnitInfo& unit_;
    RegFile file_;
    bool pruneAll_;
    bool afterSpill_;
    bool coalescing_;
    McRaExclusionTable& exclusions_;
    SparseBitSet live_;
    SparseBitSet droppedLaneRegs_;  // Of removed v_writelane_b32.
    SparseBitSet laneRegs_;         // That v_writelane_b32 write.
    SparseBitSet prologueFeeders_;
    BitVector fixedDefs_;  // Vector registers written at a fixed place or by a callee.
    uint32_t cur_ = 0;
    uint32_t maxLive_ = 0;
    bool anySpillMark_ = false;
    bool sawPrologue_ = false;
    bool feedsPrologue_ = false;
};

}  // namespace

uint32_t ScanLiveness(McRegAllocator& ra, DeadCodeRemoval removal) {
    return PressureScan(ra, removal).Run();
}

}  // namespace yub::sc
