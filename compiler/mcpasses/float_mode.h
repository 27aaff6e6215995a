#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;
class McInst;
class McIsa;
class ShaderRegLayout;

// The parts of the mode register that instructions make demands on.
struct FloatMode {
    // The mode that a wave starts in.
    static FloatMode Initial(const ShaderRegLayout& layout);

    // Changes what the instruction needs changed.
    void Apply(const McInst& inst, const McIsa& isa);

    bool operator==(const FloatMode&) const = default;

    uint32_t bits = 0;  // Rounding modes in bits 0-3, denormal modes in bits 4-7.
    bool extension = false;
};

// Whether the instruction's result can depend on the mode.
bool NeedsFloatMode(const McInst& inst, const McIsa& isa);

// Writes the mode register before each instruction whose demands the mode in force there does not meet, and returns at
// how many places. A pixel shader exports in its initial mode.
uint32_t InsertFloatModeWrites(McFunc& func);

}  // namespace yub::sc
