#pragma once

#include <cstdint>

// What an instruction carries beside its opcode to say which hardware instruction it is.

namespace yub::sc {

// The condition of a compare, with source 0 on the left. Those after LessEqual are for floats only; NotEqual and
// the Not forms hold when the operands are unordered.
enum class McCond : uint8_t {
    Never,
    Equal,
    NotEqual,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
    LessOrGreater,
    NotGreater,
    NotGreaterEqual,
    NotLess,
    NotLessEqual,
    NotLessOrGreater,
};

inline constexpr uint32_t kMcCondCount = static_cast<uint32_t>(McCond::NotLessOrGreater) + 1;

// The condition that gives the same result with the operands exchanged.
constexpr McCond MirroredCond(McCond cond) {
    using enum McCond;
    switch (cond) {
    case Greater: return Less;
    case Less: return Greater;
    case GreaterEqual: return LessEqual;
    case LessEqual: return GreaterEqual;
    case NotGreater: return NotLess;
    case NotLess: return NotGreater;
    case NotGreaterEqual: return NotLessEqual;
    case NotLessEqual: return NotGreaterEqual;
    default: return cond;
    }
}

// The operation of an atomic whose opcode names only a type.
enum class McAtomicOp : uint8_t {
    None,  // The opcode itself names the operation.
    Max,
    Min,
    Add,
    Decrement,
    Increment,
    ReverseSubtract,
    Subtract,
    Swap,
    And,
    Or,
    Xor,
};

inline constexpr uint32_t kMcAtomicOpCount = static_cast<uint32_t>(McAtomicOp::Xor) + 1;

// The extra address components of an image sample or gather.
struct McSampleVariant {
    bool texelOffset = false;
    bool bias = false;
    bool compare = false;
    bool clamp = false;

    bool operator==(const McSampleVariant&) const = default;
};

// What an s_sendmsg says.
enum class McMessage : uint8_t { None, GeometryDone, Emit, Cut, EmitThenCut, Interrupt };

// The counters that an s_waitcnt waits on.
enum class McWaitCounter : uint8_t { VectorMemory, LdsAndScalar, Export };

}  // namespace yub::sc
