#pragma once

#include "compiler/mc/inst.h"

namespace yub::sc {

// Remembers the recent writes of one kind of register, each for `depth` instructions. The checks answer how many wait
// states are still missing, and 0 for an operand of another kind.
class HazardRing {
public:
    HazardRing(Arena& arena, McOperandKind kind, uint32_t depth) : kind_(kind), depth_(depth), writes_(arena) {}

    uint32_t CheckSource(const McInst& inst, uint32_t i) const;
    uint32_t CheckOperand(const McOperand* operand) const;
    // For a ring whose kind has a single register.
    uint32_t CheckPending() const { return WaitStatesFor(0, 1); }

    // After the instruction that writes it has been encoded.
    void Record(const McOperand* operand);
    void Step() {
        // Most rings hold no write at most instructions.
        if (!writes_.Empty()) {
            CountDown();
        }
    }
    void MergeFrom(const HazardRing& other);

private:
    struct Write {
        uint32_t first;
        uint32_t count;
        uint32_t waitStates;

        bool operator==(const Write&) const = default;
    };

    uint32_t WaitStatesFor(uint32_t first, uint32_t count) const;
    void CountDown();

    McOperandKind kind_;
    uint32_t depth_;
    ArenaVector<Write> writes_;
};

// The dependences that the hardware does not interlock, by what is written and what must then keep its distance.
struct McHazardTracker {
    McHazardTracker(Arena& arena, const McIsa& isa);

    void Step();
    void MergeFrom(const McHazardTracker& other);

    HazardRing sgprToSmem;
    HazardRing vgprToShuffle;
    HazardRing execToShuffle;
    HazardRing sgprToVmem;
    HazardRing m0;
    HazardRing interpolation;
    HazardRing hwReg;
    HazardRing wideStoreData;  // Registers that are still being read, and must not be overwritten.
};

}  // namespace yub::sc
