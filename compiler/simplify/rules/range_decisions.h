#pragma once

#include <optional>

#include "compiler/ir/compare_condition.h"
#include "compiler/simplify/numbering/value_number.h"

// Deciding comparisons, selects, minima and maxima from what is known of the signs of their operands.
//
// The classes of values do not tell whether a value may be a NaN, which reverses every float decision, so a float
// operand is decided by its constants only. An integer operand may take the class of its value.

namespace yub::sc {

class ScVnKey;

namespace rules {

enum class Outcome : uint8_t { Unknown, Holds, Fails };

// What the relation of two operands of these signs is, whatever their values.
Outcome CompareOutcome(SignClass left, CompareCondition condition, SignClass right);

bool IsFloatCondition(CompareCondition condition);

struct OperandClass {
    SignClass sign = SignClass::Unknown;
    bool fromValue = false;  // Not from a constant: the rule counts a decision by range.
    std::optional<uint32_t> bits;
};

// The sign of source `index` in channel `c`, taken as a float or as an integer. None where it is not known, where a
// float operand is no constant, or where a strict instruction would need it through a modifier.
std::optional<OperandClass> ClassOfOperand(const ScVnKey& key, int index, int c, bool asFloat);

// Counts a decision that a value's class made.
void CountRangeRewrite(const ScVnKey& key);

}  // namespace rules
}  // namespace yub::sc
