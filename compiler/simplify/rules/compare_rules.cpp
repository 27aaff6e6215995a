// Comparisons and branch conditions decided at compile time: from constants, from two operands that hold one value,
// and from the signs of the operands. A decided compare becomes a move of its results; a decided condition settles
// its IF, or reads literals that make its outcome plain.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/range_decisions.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

constexpr uint32_t kHoldsValue = 0x00000000;  // 0.0: a condition that holds compares equal to zero.
constexpr uint32_t kFailsValue = 0x3F800000;  // 1.0

uint32_t BooleanValue(const ScInst& inst, bool value) {
    uint32_t bits = 0;
    inst.opInfo->MakeBoolConst(bits, value);
    return bits;
}

// What the compare gives for two equal operands that are no NaN.
std::optional<uint32_t> SameOperandResult(const ScInst& inst) {
    const uint32_t zeros[4] = {};
    uint32_t out = 0;
    return inst.opInfo->FoldChannel(out, zeros, *inst.compiler) ? std::optional(out) : std::nullopt;
}

// A condition of two constants as the GPU tests it: a float denormal that the mode flushes leaves it open.
std::optional<bool> EvaluateConstants(const ScInst& inst, CompareCondition condition, uint32_t a, uint32_t b) {
    switch (condition) {
    case CompareCondition::Zero: return a == 0;
    case CompareCondition::NonZero: return a != 0;
    default: break;
    }
    if (IsFloatCondition(condition) && !KeepsF32Denormals(*inst.compiler) &&
        (f32::IsDenormal(a) || f32::IsDenormal(b))) {
        return std::nullopt;
    }
    return EvalCompareCondition(condition, a, b);
}

// The channels whose outcome a condition decides.
ChannelFlags TestedChannels(const ScVnKey& key) {
    const ScInst& inst = *key.inst;
    return inst.HasDst() ? inst.writeMask.Written() : key.readChannels.ValueAt(1);
}

struct Decision {
    LiteralVec4 outcomes;
    bool agree = true;
    bool holds = false;
    bool fromValue = false;
};

// The outcome of a condition in each tested channel, from the operands' constants or their signs.
std::optional<Decision> DecideCondition(const ScVnKey& key, bool againstZero) {
    const ScInst& inst = *key.inst;
    const CompareCondition condition = GetCompareCondition(&inst);
    const bool asFloat = IsFloatCondition(condition);
    Decision decision;
    bool first = true;
    for (int c : TestedChannels(key)) {
        const std::optional<OperandClass> left = ClassOfOperand(key, 1, c, asFloat);
        const std::optional<OperandClass> right =
            againstZero ? OperandClass{SignClass::Zero, false, 0u} : ClassOfOperand(key, 2, c, asFloat);
        if (!left || !right) {
            return std::nullopt;
        }
        bool holds;
        if (left->bits && right->bits) {
            const std::optional<bool> evaluated = EvaluateConstants(inst, condition, *left->bits, *right->bits);
            if (!evaluated) {
                return std::nullopt;
            }
            holds = *evaluated;
        } else {
            const Outcome outcome = CompareOutcome(left->sign, condition, right->sign);
            if (outcome == Outcome::Unknown) {
                return std::nullopt;
            }
            holds = outcome == Outcome::Holds;
        }
        decision.fromValue |= left->fromValue || right->fromValue;
        decision.outcomes.Set(c, holds ? kHoldsValue : kFailsValue);
        decision.agree &= first || holds == decision.holds;
        decision.holds = first ? holds : decision.holds;
        first = false;
    }
    return first ? std::nullopt : std::optional(decision);
}

// Settles the IF that the condition heads, when it has one.
bool SettleIf(ScInst& inst, bool holds) {
    if (!inst.block || !inst.block->IsIfHeader()) {
        return false;
    }
    auto& header = static_cast<ScIfHeader&>(*inst.block);
    header.takenArm = holds ? TakenArm::Then : TakenArm::Else;
    if (ScBlock* arm = holds ? header.thenArm : header.elseArm) {
        arm->onTakenArm = true;
    }
    return true;
}

}  // namespace

bool ScSimplifier::CompareByRange(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    const CompareCondition condition = GetCompareCondition(&inst);
    if (condition == CompareCondition::None) {
        return false;
    }
    LiteralVec4 result = LiteralVec4::Splat(0);
    bool fromValue = false;
    for (int c : inst.writeMask.Written()) {
        const bool asFloat = IsFloatCondition(condition);
        const std::optional<OperandClass> left = ClassOfOperand(key, 1, c, asFloat);
        const std::optional<OperandClass> right = ClassOfOperand(key, 2, c, asFloat);
        if (!left || !right) {
            return false;
        }
        const Outcome outcome = CompareOutcome(left->sign, condition, right->sign);
        if (outcome == Outcome::Unknown) {
            return false;
        }
        fromValue |= left->fromValue || right->fromValue;
        result.Set(c, BooleanValue(inst, outcome == Outcome::Holds));
    }
    if (!MoveLiteral(key, result)) {
        return false;
    }
    if (fromValue) {
        CountRangeRewrite(key);
    }
    return Rebuilt(key);
}

bool ScSimplifier::CompareSameOperands(ScVnKey& key, SimplifyState&) {
    const std::optional<uint32_t> value = SameOperands(key, 1, 2) ? SameOperandResult(*key.inst) : std::nullopt;
    return value && MoveLiteral(key, LiteralVec4::Splat(*value)) && Rebuilt(key);
}

bool ScSimplifier::CompareConstantChannel(ScVnKey& key, SimplifyState&, int c) {
    const ScInst& inst = *key.inst;
    const std::optional<uint32_t> a = ConstantIn(key, 1, c), b = ConstantIn(key, 2, c);
    if (GetCompareCondition(&inst) == CompareCondition::None || !a || !b) {
        return false;
    }
    // The fold reads the operands as the GPU does, and declines where that is not known.
    const uint32_t values[4] = {0, *a, *b, 0};
    uint32_t out = 0;
    if (inst.opInfo->FoldChannel(out, values, *inst.compiler)) {
        RecordNumber(key, c, ConstantNumber(key, out));
    }
    return true;
}

bool ScSimplifier::CompareSameOperandsChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!SameOperandsIn(key, c, 1, 2)) {
        return false;
    }
    if (const std::optional<uint32_t> value = SameOperandResult(*key.inst)) {
        RecordNumber(key, c, ConstantNumber(key, *value));
    }
    return true;
}

bool ScSimplifier::FoldIfByRange(ScVnKey& key, SimplifyState&) {
    const std::optional<Decision> decision = DecideCondition(key, true);
    if (!decision) {
        return false;
    }
    if (decision->fromValue) {
        CountRangeRewrite(key);
    }
    if (decision->agree && SettleIf(*key.inst, decision->holds)) {
        return true;
    }
    if (key.inst->compiler->IsFlagOn(Option::SimplifyAlgebra)) {
        SetConditionOperands(key, decision->outcomes);
        key.Recompute();
    }
    return true;
}

bool ScSimplifier::FoldCondByRange(ScVnKey& key, SimplifyState&) {
    const std::optional<Decision> decision = DecideCondition(key, false);
    if (!decision) {
        return false;
    }
    if (decision->fromValue) {
        CountRangeRewrite(key);
    }
    if (decision->agree && SettleIf(*key.inst, decision->holds)) {
        return true;
    }
    SetConditionOperands(key, decision->outcomes);
    return Rebuilt(key);
}

// A float relation of a value with itself is that of zero with zero only where the value is no NaN, which a strict
// instruction cannot assume.
bool ScSimplifier::FoldCondSameOperands(ScVnKey& key, SimplifyState&) {
    const CompareCondition condition = GetCompareCondition(key.inst);
    if (!SameOperands(key, 1, 2) || (IsFloatCondition(condition) && IsStrict(*key.inst))) {
        return false;
    }
    const Outcome outcome = CompareOutcome(SignClass::Zero, condition, SignClass::Zero);
    if (outcome == Outcome::Unknown) {
        return false;
    }
    LiteralVec4 outcomes;
    for (int c : TestedChannels(key)) {
        outcomes.Set(c, outcome == Outcome::Holds ? kHoldsValue : kFailsValue);
    }
    SetConditionOperands(key, outcomes);
    return Rebuilt(key);
}

void ScSimplifier::SetConditionOperands(ScVnKey& key, const LiteralVec4& outcomes) {
    ScInst& inst = *key.inst;
    if (!inst.Is(IrOp::IfValue, IrOp::IfCompare)) {
        return;
    }
    LiteralVec4 values = outcomes;
    for (int c = 0; c < kNumChannels; ++c) {
        values.Set(c, outcomes.known[c] ? outcomes.bits[c] : kFailsValue);
    }
    const bool integer = GetCompareCondition(&inst) >= CompareCondition::IntEqual;
    const auto setLiteral = [&](int index, const LiteralVec4& literal) {
        inst.ClearOperand(index);
        ScInst* def = inst.Is(IrOp::IfCompare) && integer ? SetSrcIntLiteralKeyed(inst, index, literal)
                                                          : SetSrcFloatLiteralKeyed(inst, index, literal);
        key.srcDefs.At(index) = def;
    };
    setLiteral(1, values);
    if (inst.Is(IrOp::IfCompare)) {
        setLiteral(2, LiteralVec4::Splat(0));
    }
    inst.EditPayload().condition = CompareCondition::FloatEqual;
}

}  // namespace yub::sc
