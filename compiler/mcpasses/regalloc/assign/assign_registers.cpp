// One attempt at giving every value of the current file of the current unit a register. The blocks are walked in
// reverse post-order, so that what is live into a block has mostly been placed already; within a block the registers
// of dying sources are freed at their last reader, and each result takes what the pool chooses for it. The walk stops
// at the first result that finds no room. Where memory accesses may be replayed, the runs of accesses of the file are
// bracketed by notes on the way, and a source that dies inside a run keeps its registers until the run ends.

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/regalloc/assign/reg_pool.h"
#include "compiler/mcpasses/regalloc/liveness/liveness.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/run_tracker.h"

namespace yub::sc {
namespace {

class Assignment {
public:
    Assignment(McRegAllocator& ra, uint32_t pressure, AssignOptions options)
        : ra_(ra),
          file_(ra.file),
          limit_(ra.budget.Limit(ra.file) - std::min(options.leftFree, ra.budget.Limit(ra.file))),
          options_(options),
          pool_(ra.compiler, ra.budget.physical[ra.file], limit_, pressure, options.spreadLoads),
          runs_(ra),
          deadRegs_(ra.arena),
          holderGuards_(ra.arena),
          map_(ra.registerMap[ra.file]),
          used_(*ra.used[ra.file]),
          entered_(*BitVector::Create(ra.arena, ra.func.BlockNumberLimit())) {}

    AssignResult Run() {
        LoadUnitUsedRegs(ra_, file_);
        const ArenaVector<McBlock*>& blocks = ra_.unit->blocks[file_];
        for (uint32_t i = blocks.Size(); i-- > 0 && result_.ok;) {
            McBlock& block = *blocks[i];
            EnterBlock(block);
            for (McInst* inst : block.Insts()) {
                if (!inst->IsPhi()) {
                    ReleaseHolderGuards();
                }
                if (inst->IsLive()) {
                    AssignInst(*inst);
                }
                if (!result_.ok) {
                    break;
                }
            }
            ReleaseHolderGuards();
            if (result_.ok) {
                ReleaseRunEnd(runs_.CloseBlock(block));
            }
        }
        if (result_.ok && file_ == RegFile::Scalar) {
            ReserveSharedScalars();
        }
        return result_;
    }

private:
    RegLocation& MapEntry(uint32_t unit) {
        ra_.GrowRegisterMap(file_, unit + 1);
        return map_[unit];
    }

    void EnterBlock(const McBlock& block) {
        entered_.SetBit(block.Number());
        pool_.ResetForBlock();
        runs_.Reset();
        for (uint32_t unit : *RaInfo(block).liveIn) {
            if (const RegLocation location = map_.ValueAt(unit); location.IsAssigned()) {
                // A value that the hardware hands over above the client's limit leaves the shader no room.
                if (static_cast<uint32_t>(location.reg) >= used_.BitCount()) {
                    ra_.FailOutOfRegisters();
                }
                pool_.Occupy(location);
                used_.SetBit(location.reg);
            }
        }
        GuardHoldersOfPredecessors(block);
    }

    // A predecessor that the wave leaves by a divergent break or continue writes the phi sources of this block with
    // only the leaving lanes on, while the wave goes on along its extra edge. A scalar kept in a lane of a vector
    // register belongs to the whole wave, whatever lanes are on: when it is live out of such a predecessor without
    // being live in here, the results of this block's phis keep out of its register.
    void GuardHoldersOfPredecessors(const McBlock& block) {
        if (file_ != RegFile::Vector || !ra_.restrictedValues || !block.FirstInst() || !block.FirstInst()->IsPhi()) {
            return;
        }
        ForEachLiveBesideDivergentCopies(block, [&](uint32_t unit) {
            if (!ra_.restrictedValues->Contains(unit)) {
                return;
            }
            const RegLocation location = map_.ValueAt(unit);
            if (!location.IsAssigned() || location.lane == 0 || pool_.Running().TestBit(location.reg)) {
                return;
            }
            const RegLocation whole{location.reg};
            pool_.Occupy(whole);
            holderGuards_.PushBack(whole);
        });
    }

    void ReleaseHolderGuards() {
        for (const RegLocation location : holderGuards_) {
            pool_.Release(location);
        }
        holderGuards_.Clear();
    }

    // What died inside a run that has just ended is free from here on.
    void ReleaseRunEnd(McInst* endNote) {
        if (endNote) {
            ReleaseDyingSources(*endNote, false);
        }
    }

    void AssignInst(McInst& inst) {
        ReleaseRunEnd(runs_.NoteInstruction(inst));
        const McRaInstInfo& info = RaInfo(inst);
        if (!info.HasFileOperands(file_)) {
            return;
        }
        pool_.UseRunningSet();
        deadRegs_.Clear();
        ReleaseDyingSources(inst, false);
        if (info.Has(RaFlag::NoRegisterDst)) {
            return;
        }
        if (file_ == RegFile::Vector && inst.Has(McFlag::WritesInactiveLanes)) {
            OccupyLiveThrough(info);
        }
        joinedRegister_ = info.Has(RaFlag::BranchJoin) && !options_.replay ? PlaceBranchJoin(inst) : RegLocation{};
        const bool exportRule = inst.Is(McOp::Exp) && ra_.compiler.Stage() == ShaderStage::Pixel;
        for (uint32_t d = 0; d < inst.NumDsts() && result_.ok; ++d) {
            AssignDst(inst, d, exportRule);
        }
        if (!result_.ok) {
            return;
        }
        if (exportRule) {
            NoteExportReads(inst);
        }
        ReleaseDyingSources(inst, true);
        for (uint32_t reg : deadRegs_) {
            pool_.Release({static_cast<int16_t>(reg)});
        }
    }

    // Its results must keep out of the registers of every value that is live where it writes inactive lanes.
    void OccupyLiveThrough(const McRaInstInfo& info) {
        pool_.UseRestrictedSet();
        if (!info.liveThrough) {
            return;
        }
        for (uint32_t unit : *info.liveThrough) {
            pool_.Occupy(map_.ValueAt(unit));
        }
    }

    void ReleaseDyingSources(const McInst& inst, bool keptOnes) {
        const McRaInstInfo& info = RaInfo(inst);
        if (keptOnes && !info.MayKeepThroughDef()) {
            return;
        }
        for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
            if (info.IsKeepThroughDef(s) != keptOnes || !info.AnySrcDwordDying(s)) {
                continue;
            }
            const int32_t unit = SrcUnit(inst, s, file_);
            if (unit < 0) {
                continue;
            }
            for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
                if (info.IsSrcDwordDying(s, k)) {
                    pool_.Release(map_.ValueAt(unit + k));
                }
            }
        }
    }

    void AssignDst(McInst& inst, uint32_t d, bool exportRule) {
        const McOperand* dst = inst.Dsts()[d];
        std::optional<RegLocation> location = AssignDestination(inst, d, exportRule, true);
        if (!location) {
            return;
        }
        if (!location->IsAssigned()) {
            // The run that this instruction would join is ended before it, which may free what the run held.
            ReleaseRunEnd(runs_.CloseRunEarly(inst));
            runs_.NoteInstruction(inst);
            location = AssignDestination(inst, d, exportRule, false);
        }
        if (!location || !location->IsAssigned()) {
            result_ = {false, static_cast<uint32_t>(pool_.Running().Count()) -
                                  (ra_.budget.physical[file_] - std::min(limit_, ra_.budget.physical[file_]))};
            return;
        }
        const uint32_t dwords = dst->Dwords();
        const McRaInstInfo& info = RaInfo(inst);
        for (uint32_t k = 0; k < dwords; ++k) {
            const auto reg = static_cast<int16_t>(location->reg + k);
            if (static_cast<uint32_t>(reg) < used_.BitCount()) {
                used_.SetBit(reg);
            }
            MapEntry(dst->number + k) = {reg, location->lane};
            if (info.IsDstDwordDead(d, k)) {
                deadRegs_.PushBack(reg);
            }
        }
    }

    // Nothing for a destination that is no register of the file.
    std::optional<RegLocation> AssignDestination(McInst& inst, uint32_t d, bool exportRule, bool firstTry) {
        const McOperand* dst = inst.Dsts()[d];
        if (!dst) {
            return std::nullopt;
        }
        const uint32_t dwords = dst->Dwords();
        if (dst->kind == VirtualKind(file_)) {
            const McRaHint hint = joinedRegister_.IsAssigned()
                                      ? McRaHint{.valid = true, .must = true, .location = joinedRegister_}
                                      : GetDstHint(ra_, inst, d, options_.replay);
            return pool_.ChooseRegister({.hint = hint,
                                         .exclusions = *ra_.exclusions[file_],
                                         .unit = static_cast<uint32_t>(dst->number),
                                         .dwords = dwords,
                                         .alignment = RaInfo(inst).Constraint(d).alignment,
                                         .laneUse = inst.Is(McOp::VWritelaneB32),
                                         .exportRule = exportRule,
                                         .firstTry = firstTry,
                                         .useHints = options_.useHints,
                                         .load = inst.IsLoad()});
        }
        if (dst->kind == PhysicalKind(file_) && inst.NumSrcs() != 0) {
            for (uint32_t k = 0; k < dwords; ++k) {
                pool_.Occupy({static_cast<int16_t>(dst->number + k)});
            }
            return RegLocation{static_cast<int16_t>(dst->number)};
        }
        return std::nullopt;
    }

    // A terminator writes its value whichever way the wave leaves, into one register that the join phi of every
    // successor takes. The first of those phis to be placed keeps out of what is live into the other successors, and
    // the others take its register.
    RegLocation PlaceBranchJoin(const McInst& join) {
        const McBlock& block = *join.Block();
        for (uint32_t s = 0; s < join.NumSrcs(); ++s) {
            const McInst* feeder = join.SrcDef(s);
            if (!feeder || IsImmediateKind(join.SrcKind(s)) || !feeder->Block()) {
                continue;
            }
            for (const McBlock* other : feeder->Block()->succs) {
                if (other == &block) {
                    continue;
                }
                const McInst* sibling = entered_.TestBit(other->Number()) ? JoinFedBy(*other, *feeder) : nullptr;
                if (sibling) {
                    if (const RegLocation placed = map_.ValueAt(sibling->GetDst()->number); placed.IsAssigned()) {
                        return placed;
                    }
                }
                GuardLiveIns(*other);
            }
        }
        return {};
    }

    static const McInst* JoinFedBy(const McBlock& block, const McInst& feeder) {
        for (const McInst* phi = block.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
            if (!phi->IsLive() || !phi->Info() || !RaInfo(*phi).Has(RaFlag::BranchJoin)) {
                continue;
            }
            for (uint32_t s = 0; s < phi->NumSrcs(); ++s) {
                if (phi->SrcDef(s) == &feeder) {
                    return phi;
                }
            }
        }
        return nullptr;
    }

    // Until the block's phis are placed.
    void GuardLiveIns(const McBlock& block) {
        const SparseBitSet* liveIn = block.Info() ? RaInfo(block).liveIn : nullptr;
        if (!liveIn) {
            return;
        }
        for (uint32_t unit : *liveIn) {
            const RegLocation location = map_.ValueAt(unit);
            if (!location.IsAssigned() || location.lane != 0 || pool_.Running().TestBit(location.reg)) {
                continue;
            }
            pool_.Occupy(location);
            holderGuards_.PushBack(location);
        }
    }

    void NoteExportReads(const McInst& inst) {
        for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
            if (const int32_t unit = SrcUnit(inst, s, file_); unit >= 0) {
                if (const RegLocation location = map_.ValueAt(unit); location.IsAssigned()) {
                    pool_.NoteExportRead(location.reg);
                }
            }
        }
    }

    // The pair of the live mask and the prologue's values get their registers later, among those left free.
    void ReserveSharedScalars() {
        if (!ra_.liveMaskWriters.Empty() && !Reserve(2, 2)) {
            return;
        }
        const McInst* merge = ra_.prologueMerge;
        if (!merge || !merge->IsLive() || ra_.scratchSetupWaits) {
            return;
        }
        for (uint32_t d = 0; d < merge->NumDsts(); ++d) {
            if (!Reserve(merge->GetDst(d)->Dwords(), RaInfo(*merge).Constraint(d).alignment)) {
                return;
            }
        }
    }

    bool Reserve(uint32_t dwords, uint32_t alignment) {
        const auto first = AlignedRangeAlloc(used_, 0, dwords, std::max<uint32_t>(alignment, 1));
        if (!first) {
            result_ = {false, static_cast<uint32_t>(used_.Count())};
            return false;
        }
        used_.SetRange(*first, dwords);
        return true;
    }

    McRegAllocator& ra_;
    RegFile file_;
    uint32_t limit_;
    AssignOptions options_;
    McRaRegPool pool_;
    McRaRunTracker runs_;
    ArenaVector<uint32_t> deadRegs_;
    ArenaVector<RegLocation> holderGuards_;  // Registers kept from the phis of the block being entered.
    ArenaVector<RegLocation>& map_;
    BitVector& used_;
    BitVector& entered_;          // The blocks of this attempt so far, by number.
    RegLocation joinedRegister_;  // That the join phi being placed must take.
    AssignResult result_{true, 0};
};

}  // namespace

void LoadUnitUsedRegs(McRegAllocator& ra, RegFile file) {
    ra.used[file]->Assign(RegistersOf(ra.unit->Signature().usedRegs, file));
}

AssignResult AssignRegisters(McRegAllocator& ra, uint32_t pressure, AssignOptions options) {
    return Assignment(ra, pressure, options).Run();
}

}  // namespace yub::sc
