#pragma once

#include <cstdint>

namespace yub::sc {

class ScInst;

enum class CompareCondition : uint8_t {
    FloatEqual = 0,
    FloatNotEqual = 1,  // The only float condition that holds for NaN.
    FloatGreater = 2,
    FloatGreaterEqual = 3,
    FloatLess = 4,
    FloatLessEqual = 5,
    Zero = 6,  // A branch's tests of one value.
    NonZero = 7,
    IntEqual = 8,
    IntNotEqual = 9,
    SignedGreater = 10,
    SignedGreaterEqual = 11,
    SignedLess = 12,
    SignedLessEqual = 13,
    UnsignedGreater = 14,
    UnsignedGreaterEqual = 15,
    UnsignedLess = 16,
    UnsignedLessEqual = 17,
    None = 18,
};

// The condition that a compare, select, kill or branch tests; None for any other instruction.
CompareCondition GetCompareCondition(const ScInst* inst);

// Applies a two-operand condition to bit patterns. Zero, NonZero and None give false.
bool EvalCompareCondition(CompareCondition condition, uint32_t a, uint32_t b);
bool EvalCompareCondition(const ScInst* inst, uint32_t a, uint32_t b);

// The condition that holds exactly when this one does not; None for the float orderings, which all fail for NaN.
CompareCondition NegateCondition(CompareCondition condition);

const char* NameOf(CompareCondition condition);

}  // namespace yub::sc
