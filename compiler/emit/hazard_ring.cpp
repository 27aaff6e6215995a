/*
 * Tracks how many wait states must still pass before a recently written register may be used, with
 * one ring for each kind of hazard. Record enters a write at the ring's full depth, CountDown ages
 * the entries and drops the spent ones, and the check methods return the largest count left among
 * writes that overlap an operand. MergeFrom combines the states of several paths into a block.
 */
#include "compiler/emit/hazard_ring.h"

#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

constexpr uint32_t kSgprToSmemDepth = 4;

// Step and MergeFrom reach the rings only through this table, so a ring missing here would neither
// age nor cross blocks.
constexpr HazardRing McHazardTracker::*kRings[] = {&McHazardTracker::sgprToSmem,
                                                   &McHazardTracker::vgprToShuffle,
                                                   &McHazardTracker::execToShuffle,
                                                   &McHazardTracker::sgprToVmem,
                                                   &McHazardTracker::m0,
                                                   &McHazardTracker::interpolation,
                                                   &McHazardTracker::hwReg,
                                                   &McHazardTracker::wideStoreData};

}  // namespace

uint32_t HazardRing::CheckSource(const McInst& inst, uint32_t i) const {
    if (inst.SrcKind(i) != kind_) {
        return 0;
    }
    // Rounds to whole registers: register 8 at byte offset 4 with 6 bytes covers 9 and 10.
    return WaitStatesFor(inst.GetSrcReg(i) + inst.GetSrcByteOffset(i) / 4, (inst.GetSrcAccessSize(i) + 3u) / 4);
}

uint32_t HazardRing::CheckOperand(const McOperand* operand) const {
    return operand && operand->Is(kind_) ? WaitStatesFor(operand->number, operand->Dwords()) : 0;
}

uint32_t HazardRing::WaitStatesFor(uint32_t first, uint32_t count) const {
    uint32_t waitStates = 0;
    for (const Write& write : writes_) {
        // Both ranges exclude their end, so a write of registers 4 to 7 does not touch a read that
        // starts at 8.
        if (write.first < first + count && first < write.first + write.count) {
            waitStates = std::max(waitStates, write.waitStates);
        }
    }
    return waitStates;
}

void HazardRing::Record(const McOperand* operand) {
    // A depth of 0 turns the ring off. Entries thus start at 1 or more, which keeps the decrement
    // in CountDown from passing zero.
    if (operand && operand->Is(kind_) && depth_ > 0) {
        writes_.PushBack({static_cast<uint32_t>(operand->number), operand->Dwords(), depth_});
    }
}

void HazardRing::CountDown() {
    for (Write& write : writes_) {
        --write.waitStates;
    }
    writes_.RemoveIf([](const Write& write) { return write.waitStates == 0; });
}

void HazardRing::MergeFrom(const HazardRing& other) {
    for (const Write& write : other.writes_) {
        // Entries for the same registers with different counts may stand side by side, since
        // WaitStatesFor takes the largest.
        if (!writes_.Contains(write)) {
            writes_.PushBack(write);
        }
    }
}

McHazardTracker::McHazardTracker(Arena& arena, const McIsa& isa)
    : sgprToSmem(arena, McOperandKind::ScalarReg, kSgprToSmemDepth),
      vgprToShuffle(arena, McOperandKind::VectorReg, isa.VgprToShuffleHazardDepth()),
      execToShuffle(arena, McOperandKind::Exec, isa.ExecToShuffleHazardDepth()),
      sgprToVmem(arena, McOperandKind::ScalarReg, isa.SgprToVmemHazardDepth()),
      m0(arena, McOperandKind::M0, 1),
      interpolation(arena, McOperandKind::VectorReg, 1),
      hwReg(arena, McOperandKind::HwReg, isa.HwRegHazardDepth()),
      wideStoreData(arena, McOperandKind::VectorReg, isa.WideStoreHazardDepth()) {}

void McHazardTracker::Step() {
    for (auto ring : kRings) {
        (this->*ring).Step();
    }
}

void McHazardTracker::MergeFrom(const McHazardTracker& other) {
    for (auto ring : kRings) {
        (this->*ring).MergeFrom(other.*ring);
    }
}

}  // namespace yub::sc
