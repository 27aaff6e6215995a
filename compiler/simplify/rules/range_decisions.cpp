/*
 * Decides comparisons from the signs of their two operands and works out those signs. The
 * decisions sit in a table filled at compile time from lists of sign pairs, and a combination that
 * no list names reads as Unknown. ClassOfOperand supplies the signs to look up, from constant bits
 * or, for integers, from what value numbering recorded, and marks which of the two it used.
 */
#include "compiler/simplify/rules/range_decisions.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/value_classes.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/rule_support.h"
#include "support/bits.h"

namespace yub::sc::rules {
namespace {

using enum SignClass;
using Pair = std::pair<SignClass, SignClass>;
using Pairs = std::initializer_list<Pair>;

// Has to cover all the SignClass values, Unknown included, because CompareOutcome indexes with
// them unchecked.
constexpr int kClasses = 7;
// The value of None serves as the number of conditions, so the real ones must all be declared
// before it.
constexpr int kConditions = static_cast<int>(CompareCondition::None);

struct OutcomeTable {
    // Value-initialized to zero, which is Outcome::Unknown; an entry stays so until a row sets it.
    std::array<std::array<std::array<Outcome, kClasses>, kConditions>, kClasses> entries{};

    constexpr void Set(CompareCondition condition, Pairs pairs, Outcome outcome) {
        for (const auto& [left, right] : pairs) {
            entries[ToUnderlying(left)][ToUnderlying(condition)][ToUnderlying(right)] = outcome;
        }
    }
    // The relation holds for the first pairs and fails for the second.
    constexpr void Row(CompareCondition condition, Pairs holds, Pairs fails) {
        Set(condition, holds, Outcome::Holds);
        Set(condition, fails, Outcome::Fails);
    }
};

// Pairs of classes with no value in common. NonPositive with NonNegative is absent because both
// may be zero.
constexpr Pairs kUnequal{{Negative, Zero},        {Negative, NonNegative}, {Negative, Positive},
                         {NonPositive, Positive}, {Zero, Negative},        {Zero, NonZero},
                         {Zero, Positive},        {NonZero, Zero},         {NonNegative, Negative},
                         {Positive, Negative},    {Positive, NonPositive}, {Positive, Zero}};
// Zero is the one class that pins down a value, so only this pair proves equality.
constexpr Pairs kBothZero{{Zero, Zero}};
// NonNegative against NonPositive is not here, as 0 against 0 is not greater, but it is among the
// greater-or-equal pairs below.
constexpr Pairs kGreater{
    {Zero, Negative}, {NonNegative, Negative}, {Positive, Negative}, {Positive, NonPositive}, {Positive, Zero}};
constexpr Pairs kNotGreater{{Negative, Zero},    {Negative, NonNegative},    {Negative, Positive},
                            {NonPositive, Zero}, {NonPositive, NonNegative}, {NonPositive, Positive},
                            {Zero, Zero},        {Zero, NonNegative},        {Zero, Positive}};
constexpr Pairs kGreaterEqual{{Zero, Negative},        {Zero, NonPositive},        {Zero, Zero},
                              {NonNegative, Negative}, {NonNegative, NonPositive}, {NonNegative, Zero},
                              {Positive, Negative},    {Positive, NonPositive},    {Positive, Zero}};
constexpr Pairs kLess{
    {Negative, Zero}, {Negative, NonNegative}, {Negative, Positive}, {NonPositive, Positive}, {Zero, Positive}};
// Narrower than the float list: one side is always Zero, so Negative against Positive stays
// undecided for integers.
constexpr Pairs kIntUnequal{{Negative, Zero}, {Zero, Negative}, {Zero, NonZero},
                            {Zero, Positive}, {NonZero, Zero},  {Positive, Zero}};
constexpr Pairs kNone{};

constexpr OutcomeTable MakeOutcomes() {
    using enum CompareCondition;
    OutcomeTable table;
    table.Row(FloatEqual, kBothZero, kUnequal);
    table.Row(FloatNotEqual, kUnequal, kBothZero);
    table.Row(FloatGreater, kGreater, kNotGreater);
    table.Row(FloatGreaterEqual, kGreaterEqual, kLess);
    // Less fails exactly where greater-or-equal holds, which is true only of operands that are not
    // NaN.
    table.Row(FloatLess, kLess, kGreaterEqual);
    table.Row(FloatLessEqual, kNotGreater, kGreater);
    // Inside this function Zero and NonZero are conditions; the local using declaration hides the
    // sign classes of the same names.
    table.Row(Zero, kBothZero, kUnequal);
    table.Row(NonZero, kUnequal, kBothZero);
    table.Row(IntEqual, kBothZero, kIntUnequal);
    table.Row(IntNotEqual, kIntUnequal, kBothZero);
    // The integer orderings are decided only for two zeros.
    table.Row(SignedGreater, kNone, kBothZero);
    table.Row(SignedGreaterEqual, kBothZero, kNone);
    table.Row(SignedLess, kNone, kBothZero);
    table.Row(SignedLessEqual, kBothZero, kNone);
    table.Row(UnsignedGreater, kNone, kBothZero);
    table.Row(UnsignedGreaterEqual, kBothZero, kNone);
    table.Row(UnsignedLess, kNone, kBothZero);
    table.Row(UnsignedLessEqual, kBothZero, kNone);
    return table;
}

constexpr OutcomeTable kOutcomes = MakeOutcomes();

}  // namespace

Outcome CompareOutcome(SignClass left, CompareCondition condition, SignClass right) {
    if (condition >= CompareCondition::None) {
        return Outcome::Unknown;
    }
    return kOutcomes.entries[ToUnderlying(left)][ToUnderlying(condition)][ToUnderlying(right)];
}

bool IsFloatCondition(CompareCondition condition) {
    // Relies on the float conditions being declared first, with FloatLessEqual as the last of
    // them.
    return condition <= CompareCondition::FloatLessEqual;
}

std::optional<OperandClass> ClassOfOperand(const ScVnKey& key, int index, int c, bool asFloat) {
    const ScInst& inst = *key.inst;
    const ValueNumber number = key.SrcNumber(index, c);
    if (const std::optional<uint32_t> bits = key.Tables().BitsOf(number)) {
        // The same bits can differ in sign by kind: 0x80000000 is -0.0 as a float and the lowest
        // value as a signed integer.
        const SignClass sign = ValueSignClass(*bits, asFloat ? NumberKind::Float : NumberKind::Integer);
        return sign == Unknown ? std::nullopt : std::optional(OperandClass{sign, false, bits});
    }
    if (number == kNoNumber || asFloat || OperandNumberKind(key, index, c) != NumberKind::Integer) {
        return std::nullopt;
    }
    // What the definition's key says of the channel read, else what the value's entry says.
    ValueClasses classes;
    const Swizzle swizzle = inst.GetSrcSwizzle(index);
    if (const ScVnKey* source = key.SrcKey(index); source && swizzle.Uses(c)) {
        // The swizzle translates the channel read into the definition's channel: with .yyyy,
        // channel 0 takes the classes of the definition's channel 1.
        classes = source->dst[swizzle[c]].classes;
    }
    if (classes.sign == Unknown) {
        if (const ScVnEntry* entry = key.Tables().FindVnEntry(number)) {
            classes = entry->classes;
        }
    }
    if (inst.SrcHasModifier(index) && IsStrict(inst)) {
        return std::nullopt;
    }
    // Abs comes before negate, as in -|x|; the other way round, abs would wipe out the sign that
    // the negation gave.
    classes = inst.SrcAbs(index) ? ClassesOfAbs(classes) : classes;
    classes = inst.SrcNegate(index) ? ClassesOfNegation(classes) : classes;
    if (classes.sign == Unknown) {
        return std::nullopt;
    }
    return OperandClass{classes.sign, true, std::nullopt};
}

void CountRangeRewrite(const ScVnKey& key) {
    ++key.inst->Cfg()->rangeRewriteCount;
}

}  // namespace yub::sc::rules
