#pragma once

// The registers of one file that are taken at the current point of the assignment walk, and the choice of a
// destination's registers among the rest. Registers are searched from 0 upwards, so the lowest that fits wins.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// A register that a destination must take or would like to.
struct McRaHint {
    bool valid = false;
    bool must = false;
    RegLocation location;  // Unassigned for none.
    uint32_t dwords = 0;
    int32_t sourceUnit = -1;
};

// What a destination's constraint asks, from the registers its source got.
McRaHint GetConstraintHint(const McRegAllocator& ra, const McInst& inst, uint32_t dst);
// The same, or the register of a copy partner; on a replay what the spiller chose.
McRaHint GetDstHint(McRegAllocator& ra, const McInst& inst, uint32_t dst, bool replay);

struct PartnerRegister {
    int32_t reg = -1;
    bool hasPartners = false;
};

// The register of the first copy partner of `unit` that has one, the newest partner first.
PartnerRegister FindPartnerRegister(const McRegAllocator& ra, RegFile file, uint32_t unit);

class McRaRegPool {
public:
    // `limit` is the first register that the attempt may not use, `pressure` the count of the attempt.
    McRaRegPool(ScCompiler& compiler, uint32_t registerCount, uint32_t limit, uint32_t pressure, bool spread);

    struct Request {
        const McRaHint& hint;
        const McRaExclusionTable& exclusions;
        uint32_t unit;
        uint32_t dwords;
        uint32_t alignment;
        bool laneUse;     // A v_writelane_b32, which needs one lane of a register.
        bool exportRule;  // Keeps away from what earlier exports read.
        bool firstTry;
        bool useHints;
        bool load;
    };

    void ResetForBlock();
    void Occupy(RegLocation location);
    void Release(RegLocation location);
    // An unassigned location when nothing fits.
    RegLocation ChooseRegister(const Request& request);

    // Against which the destinations of the next instruction are chosen.
    void UseRunningSet() { current_ = &running_; }
    // Starts the occupancy of an instruction that writes inactive lanes, which the running set still limits.
    void UseRestrictedSet();
    const BitVector& Running() const { return running_; }
    void NoteExportRead(uint32_t reg) { exportRead_.SetBit(reg); }
    uint32_t Ceiling() const { return ceiling_; }

private:
    BitVector& LaneSet(uint32_t reg);
    void MarkLaneShared(uint32_t reg);
    std::optional<RegLocation> ChooseForced(const Request& request) const;
    std::optional<RegLocation> ChooseLane(const Request& request);
    std::optional<RegLocation> FirstFit(const Request& request, bool spreading, std::optional<uint32_t>& alternative);
    RegLocation Commit(RegLocation chosen, const Request& request);

    ScCompiler& compiler_;
    uint32_t registerCount_;
    uint32_t limit_;
    BitVector* current_;
    BitVector running_;
    BitVector scratch_;
    BitVector restricted_;
    BitVector laneShared_;
    ArenaVector<BitVector*> laneSets_;  // By register.
    uint32_t ceiling_;
    BitVector exportRead_;
    bool spread_;
    BitVector recentlyReleased_;
};

}  // namespace yub::sc
