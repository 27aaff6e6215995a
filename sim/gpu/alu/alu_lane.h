#pragma once

#include <cstdint>

#include "compiler/mc/isa/mc_attributes.h"

namespace yub::sim {

// What an ALU instruction sees of one lane. A source narrower than 64 bits is extended as the opcode's type says.
struct AluLane {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
    uint32_t index = 0;
    // The lane's bit of a mask source, or SCC; afterwards, its bit of a mask result, or the new SCC.
    bool flag = false;
};

// Fills the bits above the low `bytes` with zeros or with the sign.
[[gnu::always_inline]] inline uint64_t Extended(uint64_t value, uint32_t bytes, bool isSigned) {
    uint32_t spare = 64 - 8 * bytes;
    return isSigned ? static_cast<int64_t>(value << spare) >> spare : value << spare >> spare;
}

template <typename T>
bool Holds(sc::McCond cond, T a, T b) {
    using enum sc::McCond;
    switch (cond) {
    case Never: break;
    case Equal: return a == b;
    case NotEqual: return a != b;
    case Greater: return a > b;
    case GreaterEqual: return a >= b;
    case Less: return a < b;
    case LessEqual: return a <= b;
    case LessOrGreater: return a < b || a > b;
    case NotGreater: return !(a > b);
    case NotGreaterEqual: return !(a >= b);
    case NotLess: return !(a < b);
    case NotLessEqual: return !(a <= b);
    case NotLessOrGreater: return !(a < b || a > b);
    }
    return false;
}

}  // namespace yub::sim
