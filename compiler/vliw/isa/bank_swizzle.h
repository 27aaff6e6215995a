#pragma once

// The read ports of an ALU group. A group reads its register operands over three cycles, and each channel's port reads
// one register a cycle. Every slot of the group chooses an operand order, its bank swizzle, which says in which cycle
// each of its three operands is read.

#include <array>
#include <cstdint>

namespace yub::vliw {

inline constexpr uint32_t kReadCycles = 3;
inline constexpr uint32_t kVectorSwizzleCount = 6;
inline constexpr uint32_t kScalarSwizzleCount = 4;

using OperandCycles = std::array<uint8_t, 3>;

// Row r: the cycle in which a vector slot of swizzle r reads its operands 0, 1 and 2.
inline constexpr std::array<OperandCycles, kVectorSwizzleCount> kVectorBankSwizzles{{
    {0, 1, 2},
    {0, 2, 1},
    {1, 2, 0},
    {1, 0, 2},
    {2, 0, 1},
    {2, 1, 0},
}};

// The same for the scalar slot. Its constant operands take the cycles from 0 up, so a register operand may be read
// only in a cycle at or after the number of constant operands.
inline constexpr std::array<OperandCycles, kScalarSwizzleCount> kScalarBankSwizzles{{
    {2, 1, 0},
    {1, 2, 2},
    {2, 1, 2},
    {2, 2, 1},
}};

}  // namespace yub::vliw
