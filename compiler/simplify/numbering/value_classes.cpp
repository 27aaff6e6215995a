/*
 * Works out what is known about the sign of a value and about its place between -1 and 1.
 * Constants are classified from their bits; for other values the classes of the operands, after
 * abs and negate, go through lookup tables chosen by opcode. The outcome is kept in the channel's
 * entry, so that later readers of the number build on it. Marking by opcode comes before the
 * numbering, propagation happens when an entry is first made, and the copy into the result
 * channels comes last.
 */
#include "compiler/simplify/numbering/value_classes.h"

#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// The tables are indexed by class; those of two operands have a row for each class of the first.
template <typename Class, size_t N>
using Table = std::array<std::array<Class, N>, N>;

template <typename Class, size_t N>
Class Combine(const Table<Class, N>& table, Class a, Class b) {
    return table[ToUnderlying(a)][ToUnderlying(b)];
}

// clang-format off
namespace sign {

// Rows and columns below run in the order Unknown, Negative, NonPositive, Zero, NonZero,
// NonNegative, Positive. The tables are indexed by the raw enumerator, so a change to the order of
// SignClass means rearranging every one of them.
constexpr SignClass ___ = SignClass::Unknown, LT0 = SignClass::Negative, LE0 = SignClass::NonPositive,
                    EQ0 = SignClass::Zero, NE0 = SignClass::NonZero, GE0 = SignClass::NonNegative,
                    GT0 = SignClass::Positive;

constexpr std::array kAbs     {GE0, GT0, GE0, EQ0, ___, GE0, GT0};
constexpr std::array kNegate  {___, GT0, GE0, EQ0, ___, LE0, LT0};
constexpr std::array kSaturate{GE0, EQ0, GE0, EQ0, GE0, GE0, GT0};

// Two operands of one sign keep it, and a strict one makes the sum strict: NonNegative plus
// Positive is Positive. Opposite signs give Unknown, since -3 + 1 and -1 + 3 differ.
constexpr Table<SignClass, 7> kAdd{{
    {___, ___, ___, ___, ___, ___, ___},
    {___, LT0, LT0, LT0, ___, ___, ___},
    {___, LT0, LE0, LE0, ___, ___, ___},
    {___, LT0, LE0, EQ0, NE0, GE0, GT0},
    {___, ___, ___, NE0, ___, ___, ___},
    {___, ___, ___, GE0, ___, GE0, GT0},
    {___, ___, ___, GT0, ___, GT0, GT0}}};
constexpr Table<SignClass, 7> kMultiply{{
    {___, ___, ___, ___, ___, ___, ___},
    {___, GT0, GE0, EQ0, ___, LE0, LT0},
    {___, GE0, GE0, EQ0, ___, LE0, LE0},
    {___, EQ0, EQ0, EQ0, ___, EQ0, EQ0},
    {___, ___, ___, EQ0, ___, ___, ___},
    {___, LE0, LE0, EQ0, ___, GE0, GE0},
    {___, LT0, LE0, EQ0, ___, GE0, GT0}}};
constexpr Table<SignClass, 7> kMax{{
    {___, ___, ___, ___, ___, ___, ___},
    {___, LT0, LE0, EQ0, ___, GE0, GT0},
    {___, LE0, LE0, EQ0, ___, GE0, GT0},
    {___, EQ0, EQ0, EQ0, ___, GE0, GT0},
    {___, ___, ___, ___, ___, ___, ___},
    {___, GE0, GE0, GE0, ___, GE0, GT0},
    {___, GT0, GT0, GT0, ___, GT0, GT0}}};
constexpr Table<SignClass, 7> kMin{{
    {___, ___, ___, ___, ___, ___, ___},
    {___, LT0, LT0, LT0, ___, LT0, LT0},
    {___, LT0, LE0, LE0, ___, LE0, LE0},
    {___, LT0, LE0, EQ0, ___, EQ0, EQ0},
    {___, ___, ___, ___, ___, ___, ___},
    {___, LT0, LE0, EQ0, ___, GE0, GE0},
    {___, LT0, LE0, EQ0, ___, GE0, GT0}}};
// For a result that is one of the two operands, without knowing which. The class has to cover
// both, so Negative or Zero gives NonPositive.
constexpr Table<SignClass, 7> kEither{{
    {___, ___, ___, ___, ___, ___, ___},
    {___, LT0, LE0, LE0, ___, ___, ___},
    {___, LE0, LE0, LE0, ___, ___, ___},
    {___, LE0, LE0, EQ0, ___, GE0, GE0},
    {___, ___, ___, ___, ___, ___, ___},
    {___, ___, ___, GE0, ___, GE0, GE0},
    {___, ___, ___, GE0, ___, GE0, GT0}}};

}  // namespace sign

namespace range {

// The order here is Unknown, One, Zero, MinusOne, ZeroToOne, MinusOneToZero. The two intervals
// include their ends, as kSaturate shows by giving ZeroToOne for an unknown value, which may clamp
// to exactly 0 or 1.
constexpr RangeClass ___ = RangeClass::Unknown, ONE = RangeClass::One, NIL = RangeClass::Zero,
                     MN1 = RangeClass::MinusOne, POS = RangeClass::ZeroToOne, NEG = RangeClass::MinusOneToZero;

constexpr std::array kAbs     {___, ONE, NIL, ONE, POS, POS};
constexpr std::array kNegate  {___, MN1, NIL, ONE, NEG, POS};
constexpr std::array kSaturate{POS, ONE, NIL, NIL, POS, NIL};
// Only zero survives scaling up, as 0.75 doubled is already outside. Scaling down keeps a value
// inside but not at its end: 1 halved is 0.5, so One becomes ZeroToOne.
constexpr std::array kEnlarge {___, ___, NIL, ___, ___, ___};
constexpr std::array kShrink  {___, POS, NIL, NEG, POS, NEG};

// An exact end can keep the sum inside: 1 + -0.25 is 0.75, so One plus MinusOneToZero is
// ZeroToOne. Two values from ZeroToOne may reach 1.5 and give Unknown.
constexpr Table<RangeClass, 6> kAdd{{
    {___, ___, ___, ___, ___, ___},
    {___, ___, ONE, NIL, ___, POS},
    {___, ONE, NIL, MN1, POS, NEG},
    {___, NIL, MN1, ___, NEG, ___},
    {___, ___, POS, NEG, ___, ___},
    {___, POS, NEG, ___, ___, ___}}};
// A zero operand settles the product even if nothing is known about the other, because the legacy
// multiply takes zero times anything as zero.
constexpr Table<RangeClass, 6> kMultiply{{
    {___, ___, NIL, ___, ___, ___},
    {___, ONE, NIL, ___, POS, NEG},
    {NIL, NIL, NIL, NIL, NIL, NIL},
    {___, ___, NIL, ___, ___, ___},
    {___, POS, NIL, ___, ___, ___},
    {___, NEG, NIL, ___, ___, ___}}};
constexpr Table<RangeClass, 6> kMax{{
    {___, ___, ___, ___, ___, ___},
    {___, ONE, ONE, ONE, ONE, ONE},
    {___, ONE, NIL, NIL, POS, POS},
    {___, ONE, NIL, MN1, POS, NEG},
    {___, ONE, POS, POS, POS, POS},
    {___, ONE, NIL, NEG, POS, NEG}}};
constexpr Table<RangeClass, 6> kMin{{
    {___, ___, ___, ___, ___, ___},
    {___, ONE, NIL, MN1, POS, NEG},
    {___, NIL, NIL, MN1, NIL, NEG},
    {___, MN1, MN1, MN1, MN1, MN1},
    {___, POS, NIL, MN1, POS, NEG},
    {___, NEG, NEG, MN1, NEG, NEG}}};
constexpr Table<RangeClass, 6> kEither{{
    {___, ___, ___, ___, ___, ___},
    {___, ONE, POS, ___, POS, ___},
    {___, POS, NIL, NEG, POS, NEG},
    {___, ___, NEG, MN1, ___, NEG},
    {___, POS, POS, ___, POS, ___},
    {___, ___, NEG, NEG, ___, NEG}}};

}  // namespace range
// clang-format on

NumberKind KindOf(bool integer) {
    return integer ? NumberKind::Integer : NumberKind::Float;
}

ValueClasses ClassesOfSrc(const ScVnKey& key, int index, int c) {
    const ValueNumber number = key.SrcNumber(index, c);
    if (const std::optional<uint32_t> bits = key.Tables().BitsOf(number)) {
        // A range ends up deciding about a saturation, which sees a float whatever selected the bits.
        return {ValueSignClass(*bits, OperandNumberKind(key, index, c)), ValueRangeClass(*bits, NumberKind::Float)};
    }
    const ScVnEntry* entry = key.Tables().FindVnEntry(number);
    ValueClasses classes = entry ? entry->classes : ValueClasses{};
    // The absolute value is taken before the negation, so an operand -|x| of unknown sign becomes
    // NonNegative and then NonPositive. The other order would lose the minus.
    classes = key.inst->SrcAbs(index) ? ClassesOfAbs(classes) : classes;
    return key.inst->SrcNegate(index) ? ClassesOfNegation(classes) : classes;
}

ValueClasses ClassesOfOperation(const ScVnKey& key, int c) {
    const auto src = [&](int index) { return ClassesOfSrc(key, index, c); };
    const auto combine = [&](const auto& signs, const auto& ranges, int first = 1) {
        const ValueClasses a = src(first);
        const ValueClasses b = src(first + 1);
        return ValueClasses{Combine(signs, a.sign, b.sign), Combine(ranges, a.range, b.range)};
    };
    const IrOp op = key.inst->Opcode();
    if (IsSelect(op)) {
        // Source 1 is only the condition; the result is source 2 or source 3.
        return combine(sign::kEither, range::kEither, 2);
    }
    if (IsInRange(op, IrOp::RcpClampF32, IrOp::RsqF32)) {
        // These operations take their operand from w whichever channel is asked for. The result
        // keeps the operand's sign, but its size can be anything, so no range is given.
        return {ClassesOfSrc(key, 1, kChannelW).sign};
    }
    switch (op) {
    case IrOp::AddF32: return combine(sign::kAdd, range::kAdd);
    case IrOp::MulLegacyF32: return combine(sign::kMultiply, range::kMultiply);
    // The sign of the product is combined with that of the addend. No range is derived for the
    // sum.
    case IrOp::MadLegacyF32: return {Combine(sign::kAdd, combine(sign::kMultiply, range::kMultiply).sign, src(3).sign)};
    case IrOp::MaxLegacyF32: return combine(sign::kMax, range::kMax);
    case IrOp::MinLegacyF32: return combine(sign::kMin, range::kMin);
    case IrOp::Mov: return src(1);
    default: return {};
    }
}

// A comparison yields 0 or 1, which an upward output shift can push above 1 but never below 0.
// Folded channels are left out, as their classes come from the constant's bits.
void MarkUnitRange(ScVnKey& key) {
    for (int c : key.inst->writeMask.Written()) {
        if (!key.constants[c]) {
            key.ChannelResultEntry(c).classes = {SignClass::NonNegative,
                                                 key.inst->outShift > 0 ? RangeClass::Unknown : RangeClass::ZeroToOne};
        }
    }
}

// A dot product of a vector with itself, such as r1.xyz with r1.xyz, cannot be negative. Both
// sources need the same modifiers, because x times -x would be a negative square. All channels
// then share the entry, since the operation has one result.
void MarkSumOfSquares(ScVnKey& key, ChannelFlags terms) {
    const ScInst& inst = *key.inst;
    const int first = inst.writeMask.Written().First();
    if (first >= 0 && !key.constants[first] && inst.SrcNegate(1) == inst.SrcNegate(2) &&
        inst.SrcAbs(1) == inst.SrcAbs(2) &&
        ChannelFlags::Where([&](int c) { return key.SrcsSameChannel(c, 1, 2); }).Contains(terms)) {
        ScVnEntry& entry = key.ChannelResultEntry(first);
        entry.classes.sign = SignClass::NonNegative;
        key.entries.fill(&entry);
    }
}

}  // namespace

// Tells whether bits are to be read as an integer or a float. Moves say nothing about that, so the
// walk follows their first source, translating the channel through each swizzle, up to the
// instruction that made the value. Phis, missing definitions and swizzles that select no channel
// end in Unknown. Index 0 means the result, which can be an integer even where the operands are
// floats.
NumberKind OperandNumberKind(const ScVnKey& key, int index, int c) {
    const auto firstSrcDef = [&](const ScInst* reader) {
        return reader == key.inst && key.SrcDef(1) ? key.SrcDef(1) : reader->GetOperandDef(1);
    };
    const ScInst* inst = key.inst;
    while (inst && inst->HasOpFlag(OpFlag::Move) && c < kNumChannels) {
        c = inst->GetSrcSwizzleComp(1, c);
        inst = firstSrcDef(inst);
    }
    if (!inst || inst->IsPhi() || c >= kNumChannels) {
        return NumberKind::Unknown;
    }
    if (inst->IsLiteralDef()) {
        return KindOf(inst->Payload().literal.components[c].type == LiteralType::Int);
    }
    if (inst->HasOpFlag(OpFlag::IfValue, OpFlag::IfCompare)) {
        const CompareCondition condition = GetCompareCondition(inst);
        return KindOf(condition >= CompareCondition::Zero && condition != CompareCondition::None);
    }
    const TargetOpcodeTable& opcodes = inst->compiler->Target().GetOpcodeTable();
    return KindOf(opcodes.TestMask(inst->Opcode(), OpProperty::Integer) ||
                  (index == 0 && opcodes.TestMask(inst->Opcode(), OpProperty::FloatToNonFloat)));
}

// The bits 0x80000000 are -0.0 and thus Zero as a float, but Negative as an integer. Apart from
// zeros and NaNs, the top bit gives the sign for both kinds. With an unknown kind only all-zero
// bits can be classified.
SignClass ValueSignClass(uint32_t bits, NumberKind kind) {
    const float value = std::bit_cast<float>(bits);
    if (bits == 0 || (kind == NumberKind::Float && value == 0)) {
        return SignClass::Zero;
    }
    if (kind == NumberKind::Unknown || (kind == NumberKind::Float && std::isnan(value))) {
        return SignClass::Unknown;
    }
    return static_cast<int32_t>(bits) < 0 ? SignClass::Negative : SignClass::Positive;
}

RangeClass ValueRangeClass(uint32_t bits, NumberKind kind) {
    if (kind == NumberKind::Unknown) {
        return bits == 0 ? RangeClass::Zero : RangeClass::Unknown;
    }
    const float value =
        kind == NumberKind::Float ? std::bit_cast<float>(bits) : static_cast<float>(static_cast<int32_t>(bits));
    if (value == 0) {
        return RangeClass::Zero;
    }
    if (std::fabs(value) == 1) {
        return value > 0 ? RangeClass::One : RangeClass::MinusOne;
    }
    if (std::fabs(value) < 1) {
        return value > 0 ? RangeClass::ZeroToOne : RangeClass::MinusOneToZero;
    }
    // Reached by magnitudes above 1, and by a NaN, for which all the comparisons above are false.
    return RangeClass::Unknown;
}

ValueClasses ClassesOfAbs(ValueClasses classes) {
    return {sign::kAbs[ToUnderlying(classes.sign)], range::kAbs[ToUnderlying(classes.range)]};
}

ValueClasses ClassesOfNegation(ValueClasses classes) {
    return {sign::kNegate[ToUnderlying(classes.sign)], range::kNegate[ToUnderlying(classes.range)]};
}

ValueClasses ClassesOfSaturation(ValueClasses classes) {
    return {sign::kSaturate[ToUnderlying(classes.sign)], range::kSaturate[ToUnderlying(classes.range)]};
}

void MarkResultClassesByOpcode(ScVnKey& key) {
    const IrOp op = key.inst->Opcode();
    // A fraction is not among them: that of a NaN or an infinity is a NaN, which a saturation takes to 0.
    if (IsInRange(op, IrOp::SetEqF32, IrOp::SetNeF32)) {
        MarkUnitRange(key);
    } else if (op == IrOp::Dot3LegacyF32) {
        MarkSumOfSquares(key, "xyz");
    } else if (op == IrOp::Dot4LegacyF32) {
        MarkSumOfSquares(key, kAllChannels);
    }
}

// Stores the classes of a computed channel in its entry and answers whether a saturation is there
// that changes nothing.
bool PropagateClasses(ScVnKey& key, int c) {
    const ScInst& inst = *key.inst;
    ValueClasses classes = ClassesOfOperation(key, c);
    if (inst.outShift != 0) {
        // The shift acts before the clamp. One shifted up becomes Unknown and is then clamped to
        // ZeroToOne; because the range changed, the saturation is not reported as redundant.
        classes.range = (inst.outShift > 0 ? range::kEnlarge : range::kShrink)[ToUnderlying(classes.range)];
    }
    // Integer and wide operations saturate to other bounds.
    const bool clamps = inst.Saturates() && inst.HasOpFlag(OpFlag::Float32, OpFlag::FloatResult, OpFlag::Move) &&
                        !inst.HasOpFlag(OpFlag::Float64);
    const ValueClasses result = clamps ? ClassesOfSaturation(classes) : classes;
    key.ChannelResultEntry(c).classes = result;
    // ZeroToOne, One and Zero pass through kSaturate unchanged and so make the clamp superfluous.
    // MinusOneToZero turns into Zero, so there the clamp matters.
    return clamps && result.range == classes.range;
}

void ComputeResultClasses(ScVnKey& key) {
    const ScVnTables& tables = key.Tables();
    for (int c : key.inst->writeMask.Written()) {
        VnChannel& channel = key.result[c];
        // Known bits say more than the classes of an entry, so they are tried first. A channel
        // with neither bits nor an entry keeps the classes it had.
        if (const auto bits = key.constants[c] ? key.constants[c]->bits : tables.BitsOf(channel.number)) {
            const NumberKind kind = OperandNumberKind(key, 0, c);
            channel.classes = {ValueSignClass(*bits, kind), ValueRangeClass(*bits, kind)};
        } else if (const ScVnEntry* entry = key.entries[c] ? key.entries[c] : tables.FindVnEntry(channel.number)) {
            channel.classes = entry->classes;
        }
    }
}

}  // namespace yub::sc
