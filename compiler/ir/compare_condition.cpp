/*
 * Finds the condition that an instruction tests, applies a condition to raw 32-bit operands and
 * turns a condition into its opposite. The evaluation that takes an instruction first maps it to a
 * condition, then runs the same switch as the one that takes a condition. Nothing here keeps
 * state, so calls may come in any order.
 */
#include "compiler/ir/compare_condition.h"

#include <bit>

#include "compiler/ir/inst.h"
#include "support/bits.h"

namespace yub::sc {

CompareCondition GetCompareCondition(const ScInst* inst) {
    using enum IrOp;
    switch (inst->Opcode()) {
    case KillEqF32:
    case SelectEqF32:
    case SetEqF32:
    case CmpEqF32: return CompareCondition::FloatEqual;
    case KillNeF32:
    case SetNeF32:
    case CmpNeF32: return CompareCondition::FloatNotEqual;
    case KillGtF32:
    case SelectGtF32:
    case SetGtF32:
    case CmpGtF32: return CompareCondition::FloatGreater;
    case KillGeF32:
    case SelectGeF32:
    case SetGeF32:
    case CmpGeF32: return CompareCondition::FloatGreaterEqual;
    case CmpEqI32:
    case KillEqI32:
    case SelectEqI32: return CompareCondition::IntEqual;
    case CmpNeI32:
    case KillNeI32: return CompareCondition::IntNotEqual;
    case CmpGtI32:
    case KillGtI32:
    case SelectGtI32: return CompareCondition::SignedGreater;
    case CmpGeI32:
    case KillGeI32:
    case SelectGeI32: return CompareCondition::SignedGreaterEqual;
    case CmpGtU32:
    case KillGtU32: return CompareCondition::UnsignedGreater;
    case CmpGeU32:
    case KillGeU32: return CompareCondition::UnsignedGreaterEqual;
    // The opcode of an IF does not fix its condition, so the payload supplies it. Only this way
    // can a Less condition, Zero or NonZero come out, as no opcode above maps to one.
    case IfCompare:
    case IfValue:
    case IfBool: return inst->Payload().condition;
    default: return CompareCondition::None;
    }
}

bool EvalCompareCondition(CompareCondition condition, uint32_t a, uint32_t b) {
    using enum CompareCondition;
    // The view decides the result: 0x80000000 and 0 are equal as floats, being minus and plus
    // zero, but not as integers; 0xFFFFFFFF against 1 is greater unsigned but less signed, where
    // it is -1.
    const float floatA = std::bit_cast<float>(a);
    const float floatB = std::bit_cast<float>(b);
    const auto signedA = static_cast<int32_t>(a);
    const auto signedB = static_cast<int32_t>(b);
    switch (condition) {
    case FloatEqual: return floatA == floatB;
    case FloatNotEqual: return floatA != floatB;
    case FloatGreater: return floatA > floatB;
    case FloatGreaterEqual: return floatA >= floatB;
    case FloatLess: return floatA < floatB;
    case FloatLessEqual: return floatA <= floatB;
    case IntEqual: return a == b;
    case IntNotEqual: return a != b;
    case SignedGreater: return signedA > signedB;
    case SignedGreaterEqual: return signedA >= signedB;
    case SignedLess: return signedA < signedB;
    case SignedLessEqual: return signedA <= signedB;
    case UnsignedGreater: return a > b;
    case UnsignedGreaterEqual: return a >= b;
    case UnsignedLess: return a < b;
    case UnsignedLessEqual: return a <= b;
    default: return false;
    }
}

// An instruction without a condition gives false, just like a test that fails; only
// GetCompareCondition tells the two apart.
bool EvalCompareCondition(const ScInst* inst, uint32_t a, uint32_t b) {
    return EvalCompareCondition(GetCompareCondition(inst), a, b);
}

CompareCondition NegateCondition(CompareCondition condition) {
    using enum CompareCondition;
    constexpr CompareCondition kOpposites[][2] = {
        {FloatEqual, FloatNotEqual},
        {Zero, NonZero},
        {IntEqual, IntNotEqual},
        {SignedGreater, SignedLessEqual},
        {SignedGreaterEqual, SignedLess},
        {UnsignedGreater, UnsignedLessEqual},
        {UnsignedGreaterEqual, UnsignedLess},
    };
    // Matches either side of a pair, so SignedLess finds SignedGreaterEqual as well as the
    // reverse.
    for (const auto& [one, other] : kOpposites) {
        if (condition == one || condition == other) {
            return condition == one ? other : one;
        }
    }
    // None has to be checked for: evaluated as a condition, it would be a test that never holds.
    return None;
}

const char* NameOf(CompareCondition condition) {
    // Indexed by the enum's value, so the order must match it: SignedGreater is 10 and finds
    // "sgt".
    constexpr const char* kNames[] = {"feq", "fne", "fgt", "fge", "flt", "fle", "zero", "nonzero", "eq",  "ne",
                                      "sgt", "sge", "slt", "sle", "ugt", "uge", "ult",  "ule",     "none"};
    return kNames[ToUnderlying(condition)];
}

}  // namespace yub::sc
