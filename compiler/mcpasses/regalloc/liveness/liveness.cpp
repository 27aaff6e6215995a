#include "compiler/mcpasses/regalloc/liveness/liveness.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLanesPerRegister = 64;

McLiveness Begin(McRegAllocator& ra, RegFile file, uint32_t universe, bool extended, McLiveness::Variant variant) {
    ra.scratchArena.ReleaseAll();
    ra.restrictedValues = nullptr;
    McLiveness liveness{ra, file, universe, extended ? SparseBitSet::Create(ra.scratchArena, universe) : nullptr};
    liveness.variant = variant;
    return liveness;
}

}  // namespace

McLiveness McLiveness::ForRegisters(McRegAllocator& ra, RegFile file, bool extended) {
    return Begin(ra, file, ra.unit->livenessCount[file], extended, Variant::Registers);
}

McLiveness McLiveness::ForLanes(McRegAllocator& ra, std::span<const int16_t> ordinals, uint32_t registerCount) {
    McLiveness liveness = Begin(ra, RegFile::Scalar, registerCount * kLanesPerRegister, false, Variant::Lanes);
    liveness.laneOrdinals = ordinals;
    return liveness;
}

McLiveness McLiveness::ForSpillSlots(McRegAllocator& ra, bool extended) {
    const McSpillCounts& spills = ra.unit->Signature().spills;
    McLiveness liveness =
        Begin(ra, RegFile::Vector, spills.slotDwords - spills.slotDwordsBase, extended, Variant::SpillSlots);
    liveness.firstSlot = spills.slotDwordsBase;
    return liveness;
}

uint32_t McLiveness::LaneUnit(uint32_t valueUnit) const {
    const RegLocation location = ra.registerMap.vector[valueUnit];
    return laneOrdinals[location.reg] * kLanesPerRegister + location.lane - 1;
}

uint32_t McLiveness::LaneUnit(const McInst& readLane) const {
    return LaneUnit(readLane.GetSrcReg(0) + readLane.GetSrcByteOffset(0) / 4);
}

}  // namespace yub::sc
