/*
 * Tracks which registers of one file are taken during assignment and picks the registers of a
 * destination. A hint is built first, from the instruction's constraint, a copy partner or the
 * replayed location, and ChooseRegister turns it into a forced, preferred or searched location
 * that Commit records. Searches and Occupy work on the set that current_ points to, running_ or
 * restricted_, so the set has to be selected before them. A register can also be shared by lanes:
 * laneShared_ names such registers and laneSets_ holds their taken lanes. ResetForBlock has to run
 * before the first choice, because it marks the registers from limit_ up as taken.
 */
#include "compiler/mcpasses/regalloc/assign/reg_pool.h"

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/regalloc/queries.h"

namespace yub::sc {
namespace {

// A negative value becomes an unassigned location. Otherwise the low 16 bits are the register and
// the high 16 the lane, counted from 1 with 0 for the whole register: 0x30005 gives register 5,
// lane 3.
RegLocation Unpack(int32_t location) {
    if (location < 0) {
        return {};
    }
    return {static_cast<int16_t>(location & 0xffff), static_cast<uint16_t>(location >> 16)};
}

}  // namespace

McRaHint GetConstraintHint(const McRegAllocator& ra, const McInst& inst, uint32_t dst) {
    const McRaDstConstraint& constraint = RaInfo(inst).Constraint(dst);
    McRaHint hint;
    switch (constraint.kind) {
    case McRaDstConstraint::Kind::FixedRegister:
        hint.valid = hint.must = true;
        hint.location = {static_cast<int16_t>(constraint.reg)};
        return hint;
    // Set before the source is looked at. If the source is not a register, the hint goes back with
    // must but without valid, and ChooseRegister, which asks for both, does not force anything.
    case McRaDstConstraint::Kind::TiedToSource: hint.must = true; [[fallthrough]];
    case McRaDstConstraint::Kind::PrefersSource: {
        const uint32_t src = constraint.source;
        const McOperandKind kind = inst.SrcKind(src);
        if (!IsPhysicalReg(kind) && !IsVirtualReg(kind)) {
            return hint;
        }
        hint.valid = true;
        const int32_t unit = SrcUnit(inst, src, ra.file);
        const ArenaVector<RegLocation>& map = ra.registerMap[ra.file];
        // A unit outside the map leaves the location unassigned in a valid hint, so a tied
        // destination fails in ChooseForced. Inside it only the register is copied, not the lane.
        if (unit >= 0 && static_cast<uint32_t>(unit) < map.Size()) {
            hint.location = {map[unit].reg};
        }
        hint.dwords = SrcDwords(inst, src);
        hint.sourceUnit = unit;
        return hint;
    }
    case McRaDstConstraint::Kind::None: return hint;
    }
    return hint;
}

McRaHint GetDstHint(McRegAllocator& ra, const McInst& inst, uint32_t dst, bool replay) {
    McRaHint hint = GetConstraintHint(ra, inst, dst);
    // A replay replaces the location but keeps dwords and sourceUnit from the constraint. A
    // reserved temporary is first resolved to its register; if there is none, -1 unpacks to an
    // unassigned location and the forced choice fails.
    if (replay) {
        hint.valid = hint.must = true;
        int32_t location = RaInfo(inst).Location(dst);
        if (location == McRaInstInfo::kSpillTemp || location == McRaInstInfo::kMergeReloadTemp) {
            location = ra.budget.ReservedTemp(ra.file, location, *ra.unit);
        }
        hint.location = Unpack(location);
        return hint;
    }
    if (!hint.valid) {
        const PartnerRegister partner = FindPartnerRegister(ra, ra.file, inst.GetDst(dst)->number);
        if (partner.reg != -1) {
            // Replacing the whole hint also resets must, which a tie to a non-register source may
            // have left set, so a partner's register is only a preference.
            hint = {.valid = true, .location = {static_cast<int16_t>(partner.reg)}};
        }
    }
    return hint;
}

PartnerRegister FindPartnerRegister(const McRegAllocator& ra, RegFile file, uint32_t unit) {
    const ArenaVector<RegLocation>& map = ra.registerMap[file];
    PartnerRegister found{.hasPartners = ra.copyPartners.HasPartners(unit)};
    ra.copyPartners.FindIf(unit, [&](uint32_t partner) {
        const RegLocation location = map.ValueAt(partner);
        found.reg = location.IsAssigned() ? location.reg : -1;
        return location.IsAssigned();
    });
    return found;
}

// Clamping limit_ keeps registerCount_ - limit_ from wrapping. ceiling_ is an index, not a count:
// a pressure of 24 gives 23.
McRaRegPool::McRaRegPool(ScCompiler& compiler, uint32_t registerCount, uint32_t limit, uint32_t pressure, bool spread)
    : compiler_(compiler),
      registerCount_(registerCount),
      limit_(std::min(limit, registerCount)),
      current_(&running_),
      running_(compiler.GetPassArena(), registerCount),
      scratch_(compiler.GetPassArena(), registerCount),
      restricted_(compiler.GetPassArena(), registerCount),
      laneShared_(compiler.GetPassArena(), registerCount),
      laneSets_(compiler.GetPassArena()),
      ceiling_(pressure - 1),
      exportRead_(compiler.GetPassArena(), registerCount),
      spread_(spread),
      recentlyReleased_(compiler.GetPassArena(), registerCount) {}

// exportRead_ and ceiling_ are not reset, so they carry over from block to block.
void McRaRegPool::ResetForBlock() {
    for (BitVector* set : {&running_, &scratch_, &laneShared_, &recentlyReleased_}) {
        set->ClearAll();
    }
    laneSets_.Clear();
    current_ = &running_;
    if (limit_ < registerCount_) {
        // Searches respect the limit because these bits look taken: with 104 registers and a limit
        // of 100, bits 100 to 103 are set.
        running_.SetRange(limit_, registerCount_ - limit_);
        restricted_.SetRange(limit_, registerCount_ - limit_);
    }
}

// What is live in the active lanes stays taken: the live-through set only adds the values of other lanes' paths, and
// outside the blocks with spill code it has not been recorded at all.
void McRaRegPool::UseRestrictedSet() {
    restricted_.Assign(running_);
    current_ = &restricted_;
    if (limit_ < registerCount_) {
        restricted_.SetRange(limit_, registerCount_ - limit_);
    }
}

BitVector& McRaRegPool::LaneSet(uint32_t reg) {
    // A reference to the table's slot, so that the set created on first use is stored there.
    BitVector*& lanes = laneSets_.At(reg);
    if (!lanes) {
        lanes = BitVector::Create(compiler_.GetPassArena(), compiler_.GetHwInfo().WaveSize());
    }
    return *lanes;
}

// Any earlier lane set is dropped, since lanes left from a former sharing would look taken. The
// register itself is marked taken later, in Commit.
void McRaRegPool::MarkLaneShared(uint32_t reg) {
    laneShared_.SetBit(reg);
    laneSets_.At(reg) = nullptr;
    LaneSet(reg);
}

// Covers a single register, so a wider value needs a call for each of its registers. Only the
// current set is marked: while restricted_ is in use, running_ does not change.
void McRaRegPool::Occupy(RegLocation location) {
    if (!location.IsAssigned() || static_cast<uint32_t>(location.reg) >= registerCount_) {
        return;
    }
    if (location.lane != 0) {
        laneShared_.SetBit(location.reg);
        LaneSet(location.reg).SetBit(location.lane - 1);
    }
    current_->SetBit(location.reg);
}

void McRaRegPool::Release(RegLocation location) {
    if (!location.IsAssigned() || static_cast<uint32_t>(location.reg) >= registerCount_) {
        return;
    }
    const uint32_t reg = location.reg;
    // Both sets are cleared because Commit may have marked the register in both.
    if (location.lane == 0) {
        current_->ClearBit(reg);
        running_.ClearBit(reg);
        if (spread_) {
            recentlyReleased_.SetBit(reg);
        }
        return;
    }
    if (BitVector* lanes = laneSets_.ValueAt(reg)) {
        lanes->ClearBit(location.lane - 1);
        // The register is freed only with its last lane: with lanes 1 and 3 taken, releasing 1
        // changes nothing else, and releasing 3 then frees it.
        if (lanes->IsEmpty()) {
            laneShared_.ClearBit(reg);
            current_->ClearBit(reg);
            running_.ClearBit(reg);
        }
    }
}

std::optional<RegLocation> McRaRegPool::ChooseForced(const Request& request) const {
    const RegLocation forced = request.hint.location;
    if (!forced.IsAssigned() || forced.reg + request.dwords > registerCount_) {
        return std::nullopt;
    }
    // Occupancy and exclusions bind only on the first try; later the forced location is taken as
    // it is. A lane skips the occupancy test, since other lanes of its register may have marked it
    // taken.
    if (request.firstTry && ((forced.lane == 0 && current_->AnyInRange(forced.reg, request.dwords)) ||
                             request.exclusions.Conflicts(request.unit, request.dwords, forced.reg))) {
        return std::nullopt;
    }
    return forced;
}

// Fills free lanes of registers that are already shared before it opens a new one, which leaves
// more whole registers for other values.
std::optional<RegLocation> McRaRegPool::ChooseLane(const Request& request) {
    for (uint32_t reg : laneShared_) {
        // A register that the value may not lie in, say because a call it lives across changes it, keeps no lane of
        // it either.
        if (request.exclusions.Conflicts(request.unit, 1, reg)) {
            continue;
        }
        const BitVector& lanes = LaneSet(reg);
        if (const auto free = AlignedRangeAlloc(lanes, 0, 1, 1)) {
            return RegLocation{static_cast<int16_t>(reg), static_cast<uint16_t>(*free + 1)};
        }
    }
    const BitVector& taken = request.exclusions.MergeInto(request.unit, request.dwords, *current_, scratch_);
    const auto reg = AlignedRangeAlloc(taken, 0, 1, 1);
    if (!reg) {
        return std::nullopt;
    }
    MarkLaneShared(static_cast<uint32_t>(*reg));
    // Lane 1 is bit 0 of the fresh set; Commit sets that bit and does not refuse lanes.
    return RegLocation{static_cast<int16_t>(*reg), 1};
}

std::optional<RegLocation> McRaRegPool::FirstFit(const Request& request, bool spreading,
                                                 std::optional<uint32_t>& alternative) {
    const size_t alignment = std::max<uint32_t>(request.alignment, 1);
    for (auto p = AlignedRangeAlloc(*current_, 0, request.dwords, alignment); p;
         p = AlignedRangeAlloc(*current_, *p + 1, request.dwords, alignment)) {
        const auto reg = static_cast<uint32_t>(*p);
        if (request.exclusions.Conflicts(request.unit, request.dwords, reg)) {
            continue;
        }
        if (request.exportRule && exportRead_.TestBit(reg)) {
            // The first register passed over is kept, also across both passes of ChooseRegister,
            // as a fallback for an export.
            alternative = alternative ? alternative : reg;
            continue;
        }
        if (spreading && (recentlyReleased_.TestBit(reg) || reg >= ceiling_)) {
            if (request.exportRule && !alternative) {
                alternative = reg;
            }
            continue;
        }
        if (request.exportRule) {
            exportRead_.SetBit(reg);
        }
        return RegLocation{static_cast<int16_t>(reg)};
    }
    // A spreading pass that found nothing forgets the recent releases, so that the next one can
    // use those registers again.
    if (spreading && !request.exportRule) {
        recentlyReleased_.ClearAll();
    }
    return std::nullopt;
}

RegLocation McRaRegPool::ChooseRegister(const Request& request) {
    const McRaHint& hint = request.hint;
    if (hint.valid && hint.must) {
        const auto forced = ChooseForced(request);
        // No search follows a failed forced choice; the caller gets an unassigned location.
        if (!forced) {
            return {};
        }
        // A register that is already shared keeps its set, as marking it again would lose the
        // lanes other values hold.
        if (forced->lane != 0 && !laneShared_.TestBit(forced->reg)) {
            MarkLaneShared(forced->reg);
        }
        return Commit(*forced, request);
    }
    std::optional<RegLocation> chosen;
    std::optional<uint32_t> alternative;
    const RegLocation preferred = hint.location;
    const uint32_t alignment = std::max<uint32_t>(request.alignment, 1);
    // A preference counts only when its whole range is free, allowed and aligned: register 5 with
    // an alignment of 2 leaves a remainder of 1 and goes to the search.
    if (request.useHints && hint.valid && preferred.IsAssigned() && preferred.reg + request.dwords <= registerCount_ &&
        !current_->AnyInRange(preferred.reg, request.dwords) &&
        !request.exclusions.Conflicts(request.unit, request.dwords, preferred.reg) && preferred.reg % alignment == 0) {
        chosen = RegLocation{preferred.reg};
    } else if (request.laneUse) {
        chosen = ChooseLane(request);
    } else {
        if (spread_ && request.load) {
            chosen = FirstFit(request, true, alternative);
        }
        if (!chosen) {
            chosen = FirstFit(request, false, alternative);
        }
    }
    if (!chosen && request.exportRule && alternative) {
        chosen = RegLocation{static_cast<int16_t>(*alternative)};
        exportRead_.SetBit(*alternative);
    }
    return chosen ? Commit(*chosen, request) : RegLocation{};
}

RegLocation McRaRegPool::Commit(RegLocation chosen, const Request& request) {
    const auto reg = static_cast<uint32_t>(chosen.reg);
    const uint32_t count = chosen.lane != 0 ? 1 : request.dwords;
    // Tested against running_ even if the search used restricted_. Lanes are exempt, because their
    // register may rightly be taken already.
    if (request.firstTry && chosen.lane == 0 && running_.AnyInRange(reg, count)) {
        return {};
    }
    // Marked in running_ in either mode, so the choice stays taken after the pool leaves
    // restricted_.
    running_.SetRange(reg, count);
    if (current_ == &restricted_) {
        restricted_.SetRange(reg, count);
    }
    if (chosen.lane != 0) {
        LaneSet(reg).SetBit(chosen.lane - 1);
    }
    ceiling_ = std::max(ceiling_, reg);
    return chosen;
}

}  // namespace yub::sc
