#pragma once

#include <algorithm>
#include <array>

#include "compiler/containers/arena.h"
#include "compiler/mc/inst.h"

namespace yub::sc {

// What is in flight at one place of the program. The events of a counter are scored 1, 2, 3... as they are issued, and
// a register has the score of the last event that writes it or, on the export counter, reads it.
class WaitScoreboard {
public:
    using Counts = std::array<int32_t, 3>;  // By McWaitCounter.
    enum class Event { VectorMemory, Lds, Gds, Message, ScalarMemory, Export, GdsData, Position, Parameter, StoreData };

private:
    static constexpr uint32_t kEventCount = static_cast<uint32_t>(Event::StoreData) + 1;
    static constexpr uint32_t kDataShareSlot = 256;  // After the vector registers, and before the scalar ones.
    static constexpr uint32_t kSlotCount = kDataShareSlot + 1 + 128;

public:
    // A copy that keeps only the slots that have been scored, as each block keeps the board at its end.
    class Packed {
    public:
        bool AnyPending() const { return lower_ != upper_; }
        void AssumeAllComplete() { lower_ = upper_; }

    private:
        friend class WaitScoreboard;

        int32_t VectorSlot(uint32_t c, uint32_t slot) const { return slots_[c * capacity_ + slot]; }
        int32_t ShareSlot(uint32_t c, uint32_t slot) const {
            return slots_[c * capacity_ + vectorLimit_ + slot - kDataShareSlot];
        }

        Counts lower_{};
        Counts upper_{};
        Counts flatScores_{};
        std::array<int32_t, kEventCount> eventScores_{};
        uint32_t slotLimit_ = 0;
        uint32_t vectorLimit_ = 0;
        // Of each counter, `capacity_` of them: those below the vector limit, then those from the data share's.
        int32_t* slots_ = nullptr;
        uint32_t capacity_ = 0;
    };

    // How the wave comes along a further way in.
    enum class Way : uint8_t {
        WithItsLanes,
        // Over a jump that only the wave takes: only what holds EXEC counts.
        WaveOnly,
        // With EXEC empty, as it stays from there on: no lane reads or writes a vector register, but a write of one
        // still overwrites what an export or store has yet to read, and the scalar registers are the wave's.
        NoLaneLeft,
    };

    // Back to nothing in flight.
    void Clear();
    // Joins a further way in.
    void Merge(const WaitScoreboard& other, Way way);
    void Merge(const Packed& other, Way way);
    // Its storage is reused where it has room.
    void PackInto(Packed& packed, Arena& arena) const;
    void RecordEvents(const McInst& inst, const McIsa& isa);
    bool IsPending(Event event) const;
    bool AnyPending() const { return lower_ != upper_; }

    // These note what the next instruction needs; TakeCounts then gives the wait that ensures it.
    void WaitAll(McWaitCounter counter);
    void WaitForRegisters(const McInst& inst);
    // Whether a wait is needed on some counter, even one that TakeCounts leaves out as too far back.
    bool AnyNeeded() const { return std::ranges::any_of(needed_, std::identity{}); }
    Counts TakeCounts();

    void AssumeComplete(McWaitCounter counter);
    void AssumeAllComplete() { lower_ = upper_; }

private:
    static std::pair<uint32_t, uint32_t> SlotsOf(const McOperand* operand, uint32_t byteOffset, uint32_t size);
    int32_t VectorSlot(uint32_t c, uint32_t slot) const { return slotScores_[c][slot]; }
    int32_t ShareSlot(uint32_t c, uint32_t slot) const { return slotScores_[c][slot]; }
    template <typename Side>
    void MergeFrom(const Side& other, Way way);
    template <typename Side>
    void MergeSlots(uint32_t counter, const Side& other, int32_t upper, uint32_t firstCounted);
    void Issue(Event event, const McInst& inst);
    void Score(uint32_t counter, const McOperand* operand, uint32_t byteOffset, uint32_t size);
    void WaitFor(uint32_t counter, int32_t score);
    bool CompletesOutOfOrder(uint32_t counter) const;

    Counts lower_{};  // All events up to here are complete.
    Counts upper_{};
    Counts flatScores_{};  // Of the last flat access that may go to either memory.
    std::array<bool, 3> needed_{};
    std::array<int32_t, kEventCount> eventScores_{};
    std::array<std::array<int32_t, kSlotCount>, 3> slotScores_{};
    uint32_t slotLimit_ = 0;    // No slot at or beyond it has been scored,
    uint32_t vectorLimit_ = 0;  // nor any from here to the data share's.
};

}  // namespace yub::sc
