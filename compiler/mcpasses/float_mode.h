#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;
class McInst;
class McIsa;
class ShaderRegLayout;
enum class FloatClass : uint8_t;
enum class McRounding : uint8_t;

// The parts of the mode register that instructions make demands on.
struct FloatMode {
    // The mode that a wave starts in.
    static FloatMode Initial(const ShaderRegLayout& layout);

    // The fields of the class of an operation's inputs, or of its result. Each returns whether the mode changed; for
    // an operand that is no float, nothing does.
    bool FlushInputDenorms(FloatClass inputs);
    bool AllowInputDenorms(FloatClass inputs);
    bool FlushOutputDenorms(FloatClass result);
    bool AllowOutputDenorms(FloatClass result);
    // McRounding::Any leaves the field as it is.
    bool SetRounding(FloatClass result, McRounding rounding);

    // Changes what the instruction needs changed, which must be an instruction of the vector ALU. Returns whether
    // that changed the mode.
    bool Apply(const McInst& inst, const McIsa& isa);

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
