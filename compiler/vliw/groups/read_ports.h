#pragma once

// The register reads of an ALU group, and the choice of bank swizzles that lets every channel's port read at most one
// register a cycle.

#include <array>
#include <cstdint>

namespace yub::sc {

class ScInst;

inline constexpr int kVliwVectorSlots = 4;
inline constexpr int kVliwScalarSlot = 4;
inline constexpr int kVliwSlotCount = 5;

// A read of a group's operand: a register of the group's read table, a read of the LDS queue, or nothing.
struct VliwRead {
    static constexpr int8_t kNone = -1;
    // Entries 0 to 11: row (the channel read) times 3 plus the entry of the row.
    static constexpr int8_t kRegisterCount = 12;
    static constexpr int8_t kLdsQueueX = 12;      // Must be read in cycle 0.
    static constexpr int8_t kLdsQueueOther = 13;  // Must be read in cycle 1.

    static constexpr int ChannelOf(int8_t read) { return read < kRegisterCount ? read / 3 : read - kLdsQueueX; }
};

struct VliwReadPortTable {
    std::array<std::array<int8_t, 3>, kVliwVectorSlots> vectorRead{};
    std::array<int8_t, 3> scalarRead{};
    // The scalar instruction's operands that are constants: they take the first cycles of its port.
    int32_t scalarConstCount = 0;
    // The scalar operand reads a result of the previous group directly.
    std::array<bool, 3> scalarForwarded{};
};

// The bank swizzle of each slot: rows of kVectorBankSwizzles for x to w, then a row of kScalarBankSwizzles.
using VliwBankSwizzles = std::array<uint8_t, kVliwSlotCount>;

// The previous group's results that the group may read without a register read.
struct VliwForwardedResults {
    std::array<const ScInst*, kVliwVectorSlots> vector{};
    const ScInst* scalar = nullptr;
};

// False when some channel would need a fourth distinct register, or when the scalar slot's first operand is a
// constant that needs a literal while slot x holds an LDS operation.
bool VliwBuildReadPortTable(const std::array<const ScInst*, kVliwSlotCount>& slots,
                            const VliwForwardedResults& previous, VliwReadPortTable& table);
bool VliwBankSwizzleCheck(const VliwReadPortTable& table, const VliwBankSwizzles& swizzles);
// The first legal choice, counting up with the scalar slot outermost and slot w innermost.
bool VliwBankSwizzleSearch(const VliwReadPortTable& table, VliwBankSwizzles* chosen = nullptr);

}  // namespace yub::sc
