// Float maxima and minima and the selects: decided by the signs of the operands, or by operands that hold one value
// or a value and its negation.

#include <algorithm>
#include <utility>

#include "compiler/ir/compare_condition.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/range_decisions.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

// The pairs of signs whose first operand is never above the second.
constexpr std::pair<SignClass, SignClass> kFirstNotAbove[] = {
    {SignClass::Negative, SignClass::Zero},           {SignClass::Negative, SignClass::NonNegative},
    {SignClass::Negative, SignClass::Positive},       {SignClass::NonPositive, SignClass::Zero},
    {SignClass::NonPositive, SignClass::NonNegative}, {SignClass::NonPositive, SignClass::Positive},
    {SignClass::Zero, SignClass::NonNegative},        {SignClass::Zero, SignClass::Positive},
};

// Which source a maximum or minimum of operands of these signs is: 1, 2, or 0 when that depends on the values.
int ExtremeOf(SignClass a, SignClass b, bool maximum) {
    if (std::ranges::find(kFirstNotAbove, std::pair{a, b}) != std::end(kFirstNotAbove)) {
        return maximum ? 2 : 1;
    }
    if (std::ranges::find(kFirstNotAbove, std::pair{b, a}) != std::end(kFirstNotAbove)) {
        return maximum ? 1 : 2;
    }
    return 0;
}

bool DecideExtreme(ScVnKey& key, bool maximum) {
    int choice = 0;
    bool fromValue = false;
    for (int c : key.inst->writeMask.Written()) {
        const std::optional<OperandClass> a = ClassOfOperand(key, 1, c, true);
        const std::optional<OperandClass> b = ClassOfOperand(key, 2, c, true);
        if (!a || !b) {
            return false;
        }
        fromValue |= a->fromValue || b->fromValue;
        if (a->sign == SignClass::Zero && b->sign == SignClass::Zero) {
            // Of +0 and -0 the maximum is +0 and the minimum -0, in either order.
            if (a->bits != b->bits) {
                return false;
            }
            continue;
        }
        const int vote = ExtremeOf(a->sign, b->sign, maximum);
        if (vote == 0 || (choice != 0 && vote != choice)) {
            return false;
        }
        choice = vote;
    }
    if (fromValue) {
        CountRangeRewrite(key);
    }
    return ScSimplifier::ForwardSource(key, choice == 0 ? 1 : choice) && Rebuilt(key);
}

// The source that a select chooses, the same in every written channel.
std::optional<int> SelectChoice(const ScVnKey& key, bool& fromValue) {
    const ScInst& inst = *key.inst;
    const CompareCondition condition = GetCompareCondition(&inst);
    std::optional<int> choice;
    for (int c : inst.writeMask.Written()) {
        const std::optional<OperandClass> test = ClassOfOperand(key, 1, c, IsFloatCondition(condition));
        if (!test) {
            return std::nullopt;
        }
        const Outcome outcome = CompareOutcome(test->sign, condition, SignClass::Zero);
        if (outcome == Outcome::Unknown) {
            return std::nullopt;
        }
        const int chosen = outcome == Outcome::Holds ? 2 : 3;
        if (choice && *choice != chosen) {
            return std::nullopt;
        }
        choice = chosen;
        fromValue |= test->fromValue;
    }
    return choice;
}

}  // namespace

bool ScSimplifier::MaxByRange(ScVnKey& key, SimplifyState&) {
    return DecideExtreme(key, true);
}

bool ScSimplifier::MinByRange(ScVnKey& key, SimplifyState&) {
    return DecideExtreme(key, false);
}

bool ScSimplifier::MinMaxSame(ScVnKey& key, SimplifyState&) {
    return SameOperands(key, 1, 2) && ForwardSource(key, 1) && Rebuilt(key);
}

bool ScSimplifier::MinMaxNegated(ScVnKey& key, SimplifyState&, bool maximum) {
    if (!NegatedOperands(key, 1, 2) || !ForwardSource(key, 1)) {
        return false;
    }
    // max(x, -x) = |x| and min(x, -x) = -|x|.
    key.inst->SetSrcAbs(1, true);
    key.inst->SetSrcNegate(1, !maximum);
    return Rebuilt(key);
}

bool ScSimplifier::MinMaxSameChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!SameOperandsIn(key, c, 1, 2)) {
        return false;
    }
    if (InSplittingMode(*key.inst->compiler)) {
        SplitChannel(key, c);
        return ForwardSource(key, 1) && Rebuilt(key);
    }
    RecordSrc(key, c, 1);
    return true;
}

// Of a constant k and -k the maximum is the one whose sign is clear, and the minimum the other: also for +0 and -0.
bool ScSimplifier::MaxNegatedChannel(ScVnKey& key, SimplifyState&, int c) {
    const std::optional<uint32_t> k = ConstantIn(key, 1, c);
    if (!NegatedOperandsIn(key, c, 1, 2) || !k) {
        return false;
    }
    if (!key.inst->HasOutputModifiers()) {
        RecordNumber(key, c, key.SrcNumber((*k >> 31) == 0 ? 1 : 2, c));
    }
    return true;
}

bool ScSimplifier::MinNegatedChannel(ScVnKey& key, SimplifyState&, int c) {
    const std::optional<uint32_t> k = ConstantIn(key, 1, c);
    if (!NegatedOperandsIn(key, c, 1, 2) || !k) {
        return false;
    }
    if (!key.inst->HasOutputModifiers()) {
        RecordNumber(key, c, key.SrcNumber((*k >> 31) != 0 ? 1 : 2, c));
    }
    return true;
}

bool ScSimplifier::SelectByRange(ScVnKey& key, SimplifyState&, int c) {
    bool fromValue = false;
    const std::optional<int> choice = SelectChoice(key, fromValue);
    if (!choice) {
        return false;
    }
    if (fromValue) {
        CountRangeRewrite(key);
    }
    if (c < 0 || InSplittingMode(*key.inst->compiler)) {
        if (c >= 0) {
            SplitChannel(key, c);
        }
        ReplaceBySource(key, *choice);
        return Rebuilt(key);
    }
    if (key.inst->SrcHasNoModifiers(*choice)) {
        const ValueNumber number = key.SrcNumber(*choice, c);
        if (IsConstantNumber(number)) {
            RecordNumber(key, c, number);
        } else {
            key.entries[c] = key.Tables().FindVnEntry(number);
        }
    }
    return true;
}

bool ScSimplifier::SelectSameOperands(ScVnKey& key, SimplifyState&) {
    if (!SameOperands(key, 2, 3)) {
        return false;
    }
    ReplaceBySource(key, 2);
    return Rebuilt(key);
}

bool ScSimplifier::SelectSameOperandsChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!SameOperandsIn(key, c, 2, 3)) {
        return false;
    }
    RecordSrc(key, c, 3);
    return true;
}

// select(x, x, -x) under >= or > is |x|, and the other two forms follow by negation. A float operand of -0 or a NaN
// comes out with another sign, so only instructions that need not be exact take this, and integers never do: their
// modifiers are no two's-complement negation.
bool ScSimplifier::SelectToAbs(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    if (!inst.Is(IrOp::SelectGeF32, IrOp::SelectGtF32) || IsStrict(inst) || !key.SrcsSame(2, 3) ||
        !key.SrcsSame(1, 3) || inst.SrcAbs(1) || inst.SrcAbs(2) || inst.SrcAbs(3)) {
        return false;
    }
    const int negates = inst.SrcNegate(1) << 2 | inst.SrcNegate(2) << 1 | inst.SrcNegate(3);
    bool negate;
    switch (negates) {
    case 0b001: negate = false; break;
    case 0b110: negate = false; break;
    case 0b101: negate = true; break;
    default: return false;
    }
    ReplaceBySource(key, 2);
    inst.SetSrcAbs(1, true);
    inst.SetSrcNegate(1, negate);
    return Rebuilt(key);
}

}  // namespace yub::sc
