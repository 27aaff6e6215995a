// Arithmetic, compares and bit fields, in 16, 32 and 64 bits.

#include <bit>
#include <limits>
#include <numbers>

#include "compiler/il/actions/action_run.h"
#include "compiler/il/udiv_expansion.h"

namespace yub::sc {
namespace {

using enum IrOp;

template <IrOp kAdd>
void Subtract(ActionRun& run) {
    run.Emit(kAdd, run.Dst(), {run.Src(0), run.Src(1).Negated()});
}

template <IrOp kMax>
void Abs(ActionRun& run) {
    run.Emit(kMax, run.Dst(), {run.Src(0), run.Src(0).Negated()});
}

// Single precision.

void Divide(ActionRun& run) {
    const IlZeroOp zeroOp = run.inst.Get(il::alu::kZeroOp);
    if (!run.translator.target.IsVliw()) {
        const IrOp opcode = zeroOp == IlZeroOp::FloatMax ? DivClampF32
                            : zeroOp == IlZeroOp::Zero   ? DivLegacyF32
                                                         : DivF32;
        run.Emit(opcode, run.Dst(), {run.Src(0), run.Src(1)});
        return;
    }
    // The VLIW targets have no divider: the divisor's reciprocal, of the same zero rule, one channel at a time, and
    // the legacy product of the dividend with it.
    const IrOp reciprocal = zeroOp == IlZeroOp::FloatMax ? RcpClampF32
                            : zeroOp == IlZeroOp::Zero   ? RcpLegacyF32
                                                         : RcpF32;
    const IrReg divisor = run.Compute(Mov, {run.Src(1)});
    run.Emit(MulLegacyF32, run.Dst(), {run.Src(0), run.ComputeEach(reciprocal, divisor)});
}

void Dot2(ActionRun& run) {
    run.SetDst(run.ComputeOne(Dot2AddF32, {run.Src(0), run.Src(1), 0.0f}));
}

void FinishFract(ActionRun& run, ScInst* fract) {
    constexpr uint8_t kTowardZero = 4;
    if (run.translator.compiler.IsFlagOn(Option::FractRoundsTowardZero)) {
        fract->outRounding = kTowardZero;
    }
    run.Finish(fract);
}

void Fract(ActionRun& run) {
    if (!run.translator.compiler.IsFlagOn(Option::FractWorkaround)) {
        return FinishFract(run, run.Make(FractF32, run.Dst(), {run.Src(0)}));
    }
    // Such a chip can give a negative zero.
    constexpr uint32_t kAllButSign = 0x7FFFFFFF;
    const IrReg fraction = run.NewTemp();
    FinishFract(run, run.Make(FractF32, fraction, {run.Src(0)}));
    run.SetDst(run.Compute(And, {fraction, kAllButSign}));
}

// The hardware takes its angle only within a limited range: a fraction of a turn, which a target that takes radians
// gets as radians.
template <IrOp kFunction>
void Trigonometric(ActionRun& run) {
    const IrReg turns = run.Compute(MulF32, {run.Src(0), std::numbers::inv_pi_v<float> / 2});
    const IrReg fraction = run.Compute(FractF32, {turns});
    if (run.translator.target.TrigInputToRadians(1.0f) == 1.0f) {
        run.SetDst(run.ComputeEach(kFunction, run.Compute(MulF32, {fraction, 2 * std::numbers::pi_v<float>})));
        return;
    }
    run.SetDst(run.ComputeEach(kFunction, fraction));
}

// Integers.

void Negate(ActionRun& run) {
    run.Emit(SubI32, run.Dst(), {0.0f, run.Src(0)});
}

template <IrOp kMultiply>
void MultiplyAdd(ActionRun& run) {
    const IrReg product = run.ComputeEach(kMultiply, run.Src(0), run.Src(1));
    run.Emit(AddI32, run.Dst(), {product, run.Src(2)});
}

void FirstBit(ActionRun& run) {
    constexpr IrOp kSearches[] = {FirstBitLow,   FirstBitHighU32, FirstBitHighI32,
                                  FirstBitLow64, FirstBitHighU64, FirstBitHighI64};
    if (run.inst.Control() >= std::size(kSearches)) {
        run.translator.compiler.Abort(ScStatus::Unsupported);
    }
    run.Emit(kSearches[run.inst.Control()], run.Dst(), {run.Src(0)});
}

void BitInsert(ActionRun& run) {
    const IrSrc width = run.Src(0), offset = run.Src(1), bits = run.Src(2), base = run.Src(3);
    const IrReg field = run.Compute(BitMask, {width, offset});
    // Where the shift is an operation of the scalar slot, it goes one channel at a time.
    const bool oneChannel = run.translator.target.GetOpcodeTable().IsOneChannel(Shl);
    const IrReg shifted = oneChannel ? run.ComputeEach(Shl, bits, offset) : run.Compute(Shl, {bits, offset});
    run.Emit(BitSelect, run.Dst(), {field, shifted, base});
}

// The VLIW targets have a sum of byte differences but not its masked form: a source byte whose reference byte is 0
// becomes 0 as well, so that it adds nothing. Bit 7 of each byte of `nonzero` is set where the reference byte is not 0
// (the low seven bits plus 0x7F carry into bit 7, and never out of the byte); each such bit then spreads over its byte.
void MaskedByteDifferences(ActionRun& run) {
    if (!run.translator.target.IsVliw()) {
        return Rearranged<MaskedSadU8, 1, 0, 2>(run);
    }
    constexpr uint32_t kLowBits = 0x7F7F7F7F;
    constexpr uint32_t kTopBits = 0x80808080;
    constexpr uint32_t kTopToLow = 7;
    const IrSrc reference = run.Src(0), source = run.Src(1), sum = run.Src(2);
    const IrReg carried = run.Compute(AddI32, {run.Compute(And, {reference, kLowBits}), kLowBits});
    const IrReg nonzero = run.Compute(And, {run.Compute(Or, {carried, reference}), kTopBits});
    const bool oneChannel = run.translator.target.GetOpcodeTable().IsOneChannel(ShrU32);
    const IrReg lowBits =
        oneChannel ? run.ComputeEach(ShrU32, nonzero, kTopToLow) : run.Compute(ShrU32, {nonzero, kTopToLow});
    const IrReg byteMask = run.Compute(Or, {run.Compute(SubI32, {nonzero, lowBits}), nonzero});
    run.Emit(SadU8, run.Dst(), {run.Compute(And, {source, byteMask}), reference, sum});
}

// The VLIW targets shift by the count as it is, and have no divider.

template <IrOp kShift>
void ShiftByLowBits(ActionRun& run) {
    constexpr uint32_t kCountBits = 0x1F;
    const IrReg count = run.Compute(And, {run.Src(1), kCountBits});
    // The first generations shift in the scalar slot only.
    run.SetDst(run.ComputeEach(kShift, run.Src(0), count));
}

template <bool kQuotient>
void DivideUnsigned(ActionRun& run) {
    run.SetDst(IlEmitUDiv(run.translator.Here(), run.Src(0), run.Src(1), kQuotient));
}

// Double precision. A source lies in x and y, whichever pair is written.

// Where the client asks that doubles the chip cannot export be refused, the chips without them refuse the
// narrowing, the compares and the division too.
void RefuseDoublesWhereAsked(ActionRun& run) {
    if (run.translator.compiler.IsFlagOn(Option::RejectDoubleMemoryExport) &&
        !run.translator.target.ActionCondition143()) {
        run.translator.compiler.Abort(ScStatus::Unsupported);
    }
}

void NarrowDouble(ActionRun& run) {
    RefuseDoublesWhereAsked(run);
    run.SetDst(run.ComputeOne(CvtF64ToF32, {run.Src(0)}));
}

// The VLIW targets widen a double only from a float. Each half of sixteen bits of the integer is exact in a float, the
// upper one also once scaled by 2^16, and their sum, below 2^32 in magnitude, is exact in a double.
template <IrOp kUpperShift, IrOp kUpperToFloat>
void WidenInteger(ActionRun& run) {
    constexpr uint32_t kHalfBits = 16, kLowerHalf = 0xFFFF;
    constexpr float kUpperScale = 65536.0f;
    const IrSrc value = run.Src(0).X();
    const IrSrc upper = run.ComputeOne(kUpperToFloat, {run.ComputeOne(kUpperShift, {value, kHalfBits})});
    const IrSrc lower = run.ComputeOne(CvtU32ToF32, {run.ComputeOne(And, {value, kLowerHalf})});
    const IrSrc upperWide = run.ComputePair(CvtF32ToF64, {run.ComputeOne(MulF32, {upper, kUpperScale})});
    const IrSrc lowerWide = run.ComputePair(CvtF32ToF64, {lower});
    run.SetDst(run.ComputePair(AddF64, {upperWide, lowerWide}));
}

void AbsDouble(ActionRun& run) {
    const IrSrc magnitude = run.Src(0).Read("xyxy").Abs();
    run.SetDst(run.ComputePair(MaxF64, {magnitude, magnitude}));
}

IrSrc DoubleQuotient(ActionRun& run, const IrSrc& dividend, const IrSrc& divisor);

// The reciprocal instruction only approximates. The VLIW targets have no division of doubles but the program's.
void ReciprocalDouble(ActionRun& run) {
    constexpr uint32_t kHighWordOfOne = 0x3FF00000;
    const IrSrc one = IrSrc::Ints(0, kHighWordOfOne, 0, kHighWordOfOne);
    if (!run.translator.IsMachine()) {
        return run.SetDst(DoubleQuotient(run, one, run.Src(0)));
    }
    run.SetDst(run.ComputePair(DivF64, {one, run.Src(0)}));
}

// Gives 0, the exponent and the fraction.
void SplitDouble(ActionRun& run) {
    const IrReg parts = run.NewTemp();
    run.Emit(Mov, parts.X(), {0});
    run.Emit(FrexpExponentF64, parts.Y(), {run.Src(0)});
    run.Emit(FrexpMantissaF64, parts.Write("zw"), {run.Src(0)});
    run.SetDst(parts);
}

// The two words of a double, for an operation that would apply the modifiers to each. The VLIW targets have no
// move of a double: there the modifiers act on the sign bit of the high word.
IrSrc WordsOf(ActionRun& run, const IrSrc& value) {
    if (!value.negate && !value.abs) {
        return value.Read("xyxy");
    }
    if (run.translator.IsMachine()) {
        return run.ComputePair(MovF64, {value});
    }
    constexpr uint32_t kSignBit = 0x80000000, kAllButSign = 0x7FFFFFFF;
    IrSrc plain = value;
    plain.negate = plain.abs = false;
    IrSrc high = plain.Y();
    if (value.abs) {
        high = run.ComputeOne(And, {high, kAllButSign});
    }
    if (value.negate) {
        high = run.ComputeOne(Xor, {high, kSignBit});
    }
    const IrReg words = run.NewTemp();
    run.Emit(Mov, words.X(), {plain.X()});
    run.Emit(Mov, words.Y(), {high});
    return words.Read("xyxy");
}

// Both words of a double, for either pair of channels.
IrSrc DoubleConstant(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const auto low = static_cast<uint32_t>(bits), high = static_cast<uint32_t>(bits >> 32);
    return IrSrc::Ints(low, high, low, high);
}

// The VLIW targets narrow a double to an integer only through a float. The value, held to the integer's range, is
// floored and split into 2^16 times an upper part, signed and below 2^16 in magnitude, and a lower part below 2^16,
// each exact in a float; below zero a value with a fraction then gains 1, so that it is cut towards zero. A NaN gives
// 0.
template <bool kSigned>
void NarrowToInteger(ActionRun& run) {
    constexpr double kLowest = kSigned ? -0x1p31 : 0.0;
    constexpr double kHighest = kSigned ? 0x1p31 - 1 : 0x1p32 - 1;
    constexpr uint32_t kHalfBits = 16;
    const IrSrc value = run.Src(0);
    const IrSrc floorOfRange = run.ComputePair(MaxF64, {value, DoubleConstant(kLowest)});
    const IrSrc held = run.ComputePair(MinF64, {floorOfRange, DoubleConstant(kHighest)});
    const IrSrc fraction = run.ComputePair(FractF64, {held});
    const IrSrc floor = run.ComputePair(AddF64, {held, fraction.Negated()});
    const IrSrc scaled = run.ComputePair(MulF64, {floor, DoubleConstant(0x1p-16)});
    const IrSrc upper = run.ComputePair(AddF64, {scaled, run.ComputePair(FractF64, {scaled}).Negated()});
    const IrSrc lower = run.ComputePair(FmaF64, {upper, DoubleConstant(-0x1p16), floor});
    const IrSrc upperBits = run.ComputeOne(CvtF32ToI32, {run.ComputeOne(CvtF64ToF32, {upper})});
    const IrSrc lowerBits = run.ComputeOne(CvtF32ToU32, {run.ComputeOne(CvtF64ToF32, {lower})});
    const IrSrc floored = run.ComputeOne(AddI32, {run.ComputeOne(Shl, {upperBits, kHalfBits}), lowerBits});
    const IrSrc negative = run.ComputeOne(VliwCmpLtF64, {held, DoubleConstant(0.0)});
    const IrSrc inexact = run.ComputeOne(VliwCmpNeF64, {fraction, DoubleConstant(0.0)});
    const IrSrc truncated = run.ComputeOne(SubI32, {floored, run.ComputeOne(And, {negative, inexact})});
    const IrSrc ordered = run.ComputeOne(CmpEqF64, {value, value});
    run.SetDst(run.ComputeOne(And, {truncated, ordered}));
}

// A double compare gives one value, which every channel of the destination receives. The VLIW targets order doubles
// by less and less-or-equal only.
template <IrOp kCompare, unsigned kFirst, unsigned kSecond>
void CompareDoubles(ActionRun& run) {
    RefuseDoublesWhereAsked(run);
    run.SetDst(run.ComputeOne(kCompare, {run.Src(kFirst), run.Src(kSecond)}));
}

void LessDoubles(ActionRun& run) {
    if (run.translator.IsMachine()) {
        return Rearranged<CmpGtF64, 1, 0>(run);
    }
    CompareDoubles<VliwCmpLtF64, 0, 1>(run);
}

void SelectDouble(ActionRun& run) {
    run.Emit(SelectEqI32, run.Dst(), {run.Src(0).X(), WordsOf(run, run.Src(2)), WordsOf(run, run.Src(1))});
}

// A value of 64 bits from its two words.
IrSrc PairOf(ActionRun& run, const IrSrc& low, const IrSrc& high) {
    const IrReg pair = run.NewTemp();
    run.Emit(Mov, pair.X(), {low});
    run.Emit(Mov, pair.Y(), {high});
    return pair.Read("xyxy");
}

// A value of 64 bits as its two words, each read in every channel.
struct Words64 {
    IrSrc lo;
    IrSrc hi;
};

Words64 WordsOf64(const IrSrc& value) {
    return {value.X(), value.Y()};
}

IrSrc Add64(ActionRun& run, const Words64& a, const Words64& b) {
    const IrSrc lo = run.ComputeOne(AddI32, {a.lo, b.lo});
    // All ones where the low word wrapped, which then adds one to the high word.
    const IrSrc carry = run.ComputeOne(CmpGtU32, {a.lo, lo});
    const IrSrc hi = run.ComputeOne(SubI32, {run.ComputeOne(AddI32, {a.hi, b.hi}), carry});
    return PairOf(run, lo, hi);
}

IrSrc Sub64(ActionRun& run, const Words64& a, const Words64& b) {
    const IrSrc lo = run.ComputeOne(SubI32, {a.lo, b.lo});
    const IrSrc borrow = run.ComputeOne(CmpGtU32, {b.lo, a.lo});
    const IrSrc hi = run.ComputeOne(AddI32, {run.ComputeOne(SubI32, {a.hi, b.hi}), borrow});
    return PairOf(run, lo, hi);
}

IrSrc Select64(ActionRun& run, const IrSrc& keepWhereZero, const Words64& zero, const Words64& other) {
    return PairOf(run, run.ComputeOne(SelectEqI32, {keepWhereZero, zero.lo, other.lo}),
                  run.ComputeOne(SelectEqI32, {keepWhereZero, zero.hi, other.hi}));
}

// The VLIW targets divide doubles in their mantissas: q = |a| / |b| for the frexp mantissas of the two, in [0.5, 1),
// from a reciprocal refined twice by fused multiply-adds and a quotient corrected once, so q is rounded once and the
// remainder of it is exact. The quotient takes the difference of the exponents back and the sign of the two. Where the
// result is subnormal that second rounding can go wrong only when q lies just on a midpoint of the coarser grid and is
// not exact: q then moves one unit towards the true quotient, off the midpoint, before it is scaled. A zero, infinite
// or NaN divisor and an infinite or NaN dividend take the product of the dividend with the reciprocal, which is exact
// for those.
IrSrc DoubleQuotient(ActionRun& run, const IrSrc& dividend, const IrSrc& divisor) {
    constexpr uint32_t kSignBit = 0x80000000, kAllButSign = 0x7FFFFFFF, kAllOnes = 0xFFFFFFFF;
    // Half the least subnormal is 2^-1075.
    constexpr int32_t kHalfLeastSubnormalExponent = -1075;
    const Words64 a = WordsOf64(WordsOf(run, dividend)), b = WordsOf64(WordsOf(run, divisor));
    const IrSrc aMagnitude = PairOf(run, a.lo, run.ComputeOne(And, {a.hi, kAllButSign}));
    const IrSrc bMagnitude = PairOf(run, b.lo, run.ComputeOne(And, {b.hi, kAllButSign}));

    const IrReg aParts = run.NewTemp(), bParts = run.NewTemp();
    run.Emit(FrexpF64, aParts.Write(kWriteAll), {aMagnitude});
    run.Emit(FrexpF64, bParts.Write(kWriteAll), {bMagnitude});
    const IrSrc ma = aParts.Read("xyxy"), mb = bParts.Read("xyxy");
    const IrSrc exponent = run.ComputeOne(SubI32, {aParts.Z(), bParts.Z()});

    const IrSrc one = DoubleConstant(1.0);
    const IrSrc estimate = run.ComputePair(RcpF64, {mb});
    const IrSrc error = run.ComputePair(FmaF64, {mb.Negated(), estimate, one});
    const IrSrc refined = run.ComputePair(FmaF64, {estimate, error, estimate});
    const IrSrc error1 = run.ComputePair(FmaF64, {mb.Negated(), refined, one});
    const IrSrc reciprocal = run.ComputePair(FmaF64, {refined, error1, refined});
    const IrSrc first = run.ComputePair(MulF64, {ma, reciprocal});
    const IrSrc rest = run.ComputePair(FmaF64, {mb.Negated(), first, ma});
    const IrSrc quotient = run.ComputePair(FmaF64, {rest, reciprocal, first});
    const IrSrc remainder = run.ComputePair(FmaF64, {mb.Negated(), quotient, ma});

    // Whether the quotient lies on a midpoint of the grid it is scaled to: in the normal range the scale is exact and
    // leaves no difference.
    const IrSrc scaled = run.ComputePair(LdexpF64, {quotient, exponent});
    const IrSrc back = run.ComputePair(LdexpF64, {scaled, run.ComputeOne(SubI32, {0, exponent})});
    const IrSrc halfStep =
        run.ComputePair(LdexpF64, {one, run.ComputeOne(SubI32, {kHalfLeastSubnormalExponent, exponent})});
    const IrSrc offGrid = run.ComputePair(AddF64, {quotient, back.Negated()});
    const IrSrc halfOff = run.ComputeOne(CmpEqF64, {offGrid.Abs(), halfStep});
    const IrSrc midpoint = run.ComputeOne(And, {halfOff, run.ComputeOne(VliwCmpNeF64, {offGrid, DoubleConstant(0.0)})});
    const IrSrc inexact = run.ComputeOne(VliwCmpNeF64, {remainder, DoubleConstant(0.0)});
    const IrSrc above = run.ComputeOne(VliwCmpLtF64, {DoubleConstant(0.0), remainder});
    const Words64 step{run.ComputeOne(SelectEqI32, {above, kAllOnes, 1}), run.ComputeOne(Xor, {above, kAllOnes})};
    const IrSrc moved = Add64(run, WordsOf64(quotient), step);
    const IrSrc moves = run.ComputeOne(And, {midpoint, inexact});
    const IrSrc chosen = Select64(run, moves, WordsOf64(quotient), WordsOf64(moved));
    const Words64 magnitude = WordsOf64(run.ComputePair(LdexpF64, {chosen, exponent}));
    const IrSrc sign = run.ComputeOne(And, {run.ComputeOne(Xor, {a.hi, b.hi}), kSignBit});
    const Words64 quotientOfFinite{magnitude.lo, run.ComputeOne(Or, {magnitude.hi, sign})};

    const IrSrc infinity = DoubleConstant(std::numeric_limits<double>::infinity());
    const IrSrc aFinite = run.ComputeOne(VliwCmpLtF64, {aMagnitude, infinity});
    const IrSrc bNonZero = run.ComputeOne(VliwCmpLtF64, {DoubleConstant(0.0), bMagnitude});
    const IrSrc bFinite = run.ComputeOne(VliwCmpLtF64, {bMagnitude, infinity});
    const IrSrc ordinary = run.ComputeOne(And, {aFinite, run.ComputeOne(And, {bNonZero, bFinite})});
    const IrSrc special =
        run.ComputePair(MulF64, {PairOf(run, a.lo, a.hi), run.ComputePair(RcpF64, {PairOf(run, b.lo, b.hi)})});
    return Select64(run, ordinary, WordsOf64(special), quotientOfFinite);
}

void DivideDoubles(ActionRun& run) {
    RefuseDoublesWhereAsked(run);
    run.SetDst(DoubleQuotient(run, run.Src(0), run.Src(1)));
}

// Integers of 64 bits on the VLIW targets, in words of 32: a value lies in x (low word) and y, whichever pair is
// written; a compare gives one value, which every channel of the destination receives.

template <bool kAdd>
void AddIntegers64(ActionRun& run) {
    const Words64 a = WordsOf64(run.Src(0)), b = WordsOf64(run.Src(1));
    run.SetDst(kAdd ? Add64(run, a, b) : Sub64(run, a, b));
}

// The low 64 bits of the product, the same for either signedness.
void MultiplyIntegers64(ActionRun& run) {
    const Words64 a = WordsOf64(run.Src(0)), b = WordsOf64(run.Src(1));
    const IrSrc lo = run.ComputeOne(MulLoU32, {a.lo, b.lo});
    const IrSrc cross =
        run.ComputeOne(AddI32, {run.ComputeOne(MulLoU32, {a.lo, b.hi}), run.ComputeOne(MulLoU32, {a.hi, b.lo})});
    run.SetDst(PairOf(run, lo, run.ComputeOne(AddI32, {run.ComputeOne(MulHiU32, {a.lo, b.lo}), cross})));
}

enum class Relation64 : uint8_t { Equal, NotEqual, LessSigned, GreaterEqualSigned, LessUnsigned, GreaterEqualUnsigned };

template <Relation64 kRelation>
void CompareIntegers64(ActionRun& run) {
    using enum Relation64;
    const Words64 a = WordsOf64(run.Src(0)), b = WordsOf64(run.Src(1));
    if (kRelation == Equal || kRelation == NotEqual) {
        const IrOp each = kRelation == Equal ? CmpEqI32 : CmpNeI32;
        run.SetDst(run.ComputeOne(kRelation == Equal ? And : Or,
                                  {run.ComputeOne(each, {a.lo, b.lo}), run.ComputeOne(each, {a.hi, b.hi})}));
        return;
    }
    const bool isSigned = kRelation == LessSigned || kRelation == GreaterEqualSigned;
    const bool less = kRelation == LessSigned || kRelation == LessUnsigned;
    // The high words decide unless they are equal; then the low words, unsigned.
    const IrOp highGreater = isSigned ? CmpGtI32 : CmpGtU32;
    const IrSrc decided = less ? run.ComputeOne(highGreater, {b.hi, a.hi}) : run.ComputeOne(highGreater, {a.hi, b.hi});
    const IrSrc lowWay = less ? run.ComputeOne(CmpGtU32, {b.lo, a.lo}) : run.ComputeOne(CmpGeU32, {a.lo, b.lo});
    const IrSrc tied = run.ComputeOne(And, {run.ComputeOne(CmpEqI32, {a.hi, b.hi}), lowWay});
    run.SetDst(run.ComputeOne(Or, {decided, tied}));
}

// Shifts by the low six bits of the count. Each word shifts by the count's low five bits, which the targets take as
// they are; the bits that cross between the words shift one place first, so that no shift is by 32. A count of 32 or
// more then moves the words whole.
enum class Shift64 : uint8_t { Left, RightSigned, RightUnsigned };

template <Shift64 kShift>
void ShiftIntegers64(ActionRun& run) {
    using enum Shift64;
    constexpr uint32_t kWordCount = 31, kWholeWord = 32;
    const Words64 a = WordsOf64(run.Src(0));
    const IrSrc count = run.Src(1).X();
    const IrSrc within = run.ComputeOne(And, {count, kWordCount});
    const IrSrc across = run.ComputeOne(SubI32, {kWordCount, within});
    const IrSrc whole = run.ComputeOne(And, {count, kWholeWord});
    if (kShift == Left) {
        const IrSrc lo = run.ComputeOne(Shl, {a.lo, within});
        const IrSrc crossing = run.ComputeOne(ShrU32, {run.ComputeOne(ShrU32, {a.lo, 1}), across});
        const IrSrc hi = run.ComputeOne(Or, {run.ComputeOne(Shl, {a.hi, within}), crossing});
        run.SetDst(Select64(run, whole, {lo, hi}, {0, lo}));
        return;
    }
    const IrOp highShift = kShift == RightSigned ? ShrI32 : ShrU32;
    const IrSrc hi = run.ComputeOne(highShift, {a.hi, within});
    const IrSrc crossing = run.ComputeOne(Shl, {run.ComputeOne(Shl, {a.hi, 1}), across});
    const IrSrc lo = run.ComputeOne(Or, {run.ComputeOne(ShrU32, {a.lo, within}), crossing});
    const IrSrc fill = kShift == RightSigned ? run.ComputeOne(ShrI32, {a.hi, kWordCount}) : IrSrc(0);
    run.SetDst(Select64(run, whole, {lo, hi}, {hi, fill}));
}

// Division of 64-bit integers, by restoring long division one bit of the dividend at a time, highest first: the
// remainder takes the bit in and gives up the divisor where it holds it, which sets the quotient's bit. The bit that
// leaves the top of the remainder counts, since a divisor above 2^63 leaves remainders that take 65 bits once
// doubled. A zero divisor gives all ones, as on the machine targets.
struct Division64 {
    Words64 quotient;
    Words64 remainder;
};

Words64 Subtracted64(ActionRun& run, const Words64& a, const Words64& b) {
    const IrSrc lo = run.ComputeOne(SubI32, {a.lo, b.lo});
    const IrSrc borrow = run.ComputeOne(CmpGtU32, {b.lo, a.lo});
    return {lo, run.ComputeOne(AddI32, {run.ComputeOne(SubI32, {a.hi, b.hi}), borrow})};
}

Division64 DivideUnsigned64(ActionRun& run, const Words64& n, const Words64& d) {
    constexpr uint32_t kTopBit = 31;
    Words64 quotient{0, 0}, remainder{0, 0};
    for (int bit = 63; bit >= 0; --bit) {
        const uint32_t place = static_cast<uint32_t>(bit) % 32;
        const IrSrc& word = bit >= 32 ? n.hi : n.lo;
        const IrSrc incoming = run.ComputeOne(And, {run.ComputeOne(ShrU32, {word, place}), 1});
        // All ones where the doubled remainder passes 2^64.
        const IrSrc past = run.ComputeOne(ShrI32, {remainder.hi, kTopBit});
        const IrSrc hi = run.ComputeOne(
            Or, {run.ComputeOne(Shl, {remainder.hi, 1}), run.ComputeOne(ShrU32, {remainder.lo, kTopBit})});
        const IrSrc lo = run.ComputeOne(Or, {run.ComputeOne(Shl, {remainder.lo, 1}), incoming});
        const IrSrc above = run.ComputeOne(CmpGtU32, {hi, d.hi});
        const IrSrc tied =
            run.ComputeOne(And, {run.ComputeOne(CmpEqI32, {hi, d.hi}), run.ComputeOne(CmpGeU32, {lo, d.lo})});
        const IrSrc holds = run.ComputeOne(Or, {past, run.ComputeOne(Or, {above, tied})});
        const Words64 less = Subtracted64(run, {lo, hi}, d);
        remainder = {run.ComputeOne(SelectEqI32, {holds, lo, less.lo}),
                     run.ComputeOne(SelectEqI32, {holds, hi, less.hi})};
        IrSrc& digit = bit >= 32 ? quotient.hi : quotient.lo;
        digit = run.ComputeOne(Or, {digit, run.ComputeOne(And, {holds, 1u << place})});
    }
    return {quotient, remainder};
}

IrSrc DivisorIsZero(ActionRun& run, const Words64& d) {
    return run.ComputeOne(CmpEqI32, {run.ComputeOne(Or, {d.lo, d.hi}), 0});
}

template <bool kQuotient>
void DivideUnsignedIntegers64(ActionRun& run) {
    constexpr uint32_t kAllOnes = 0xFFFFFFFF;
    const Words64 n = WordsOf64(run.Src(0)), d = WordsOf64(run.Src(1));
    const Division64 division = DivideUnsigned64(run, n, d);
    run.SetDst(
        Select64(run, DivisorIsZero(run, d), kQuotient ? division.quotient : division.remainder, {kAllOnes, kAllOnes}));
}

// The value with its sign flipped where `negative` is all ones: (x ^ s) - s.
Words64 Signed64(ActionRun& run, const Words64& value, const IrSrc& negative) {
    return Subtracted64(run, {run.ComputeOne(Xor, {value.lo, negative}), run.ComputeOne(Xor, {value.hi, negative})},
                        {negative, negative});
}

// The magnitudes divide; the quotient takes the sign of the two, the remainder the dividend's (2^63 / 1 wraps, as
// on the machine targets). A zero divisor gives the largest value of the dividend's sign.
template <bool kQuotient>
void DivideSignedIntegers64(ActionRun& run) {
    constexpr uint32_t kTopBit = 31, kAllOnes = 0xFFFFFFFF, kAllButSign = 0x7FFFFFFF;
    const Words64 n = WordsOf64(run.Src(0)), d = WordsOf64(run.Src(1));
    const IrSrc nNegative = run.ComputeOne(ShrI32, {n.hi, kTopBit});
    const IrSrc dNegative = run.ComputeOne(ShrI32, {d.hi, kTopBit});
    const Division64 division = DivideUnsigned64(run, Signed64(run, n, nNegative), Signed64(run, d, dNegative));
    const Words64 result = kQuotient ? Signed64(run, division.quotient, run.ComputeOne(Xor, {nNegative, dNegative}))
                                     : Signed64(run, division.remainder, nNegative);
    const Words64 byZero{run.ComputeOne(Xor, {nNegative, kAllOnes}), run.ComputeOne(Xor, {nNegative, kAllButSign})};
    run.SetDst(Select64(run, DivisorIsZero(run, d), result, byZero));
}

// The unit or the wave slot that runs the wave. The machine targets read fields of the wave's hardware id; the VLIW
// targets add the SIMD, or the wave, within its shader engine to the engine's id scaled as the target numbers them.
template <IrOp kHardwareId, OperandKind kWithinEngine>
void HardwarePlace(ActionRun& run) {
    const TargetRoot& target = run.translator.target;
    if (!target.IsVliw()) {
        return Rearranged<kHardwareId>(run);
    }
    const int32_t perEngine = kWithinEngine == OperandKind::WaveId ? target.IntConstantB() : target.IntConstantA();
    run.Emit(MadU24, run.Dst(), {IrReg(OperandKind::ShaderEngineId), perEngine, IrReg(kWithinEngine)});
}

// These targets have no IEEE single-precision division.
void RefuseIeeeDivision(ActionRun& run) {
    run.translator.compiler.Abort(ScStatus::Unsupported);
}

constexpr ActionRow kPrograms[] = {
    {IlOp::Select, Rearranged<SelectEqI32, 0, 2, 1>},
    {IlOp::SubF32, Subtract<AddF32>},
    {IlOp::AbsF32, Abs<MaxLegacyF32>},
    {IlOp::DivF32, Divide},
    {IlOp::Dot2F32, Dot2},
    {IlOp::FractF32, Fract},
    {IlOp::SinF32, Trigonometric<SinF32>},
    {IlOp::CosF32, Trigonometric<CosF32>},
    {IlOp::CmpLtF32, Rearranged<CmpGtF32, 1, 0>},

    {IlOp::CmpLtI32, Rearranged<CmpGtI32, 1, 0>},
    {IlOp::CmpLtU32, Rearranged<CmpGtU32, 1, 0>},
    {IlOp::NegI32, Negate},
    {IlOp::MadI32, MultiplyAdd<MulLoI32>},
    {IlOp::MadU32, MultiplyAdd<MulLoU32>},
    {IlOp::FirstBit, FirstBit},
    {IlOp::Shl, ShiftByLowBits<Shl>},
    {IlOp::ShrI32, ShiftByLowBits<ShrI32>},
    {IlOp::ShrU32, ShiftByLowBits<ShrU32>},
    {IlOp::DivU32, DivideUnsigned<true>},
    {IlOp::ModU32, DivideUnsigned<false>},
    {IlOp::BitExtractI32, Rearranged<BitExtractI32, 2, 1, 0>},
    {IlOp::BitExtractU32, Rearranged<BitExtractU32, 2, 1, 0>},
    {IlOp::BitInsert, BitInsert},
    {IlOp::MaskedSadU8, MaskedByteDifferences},

    {IlOp::CvtF64ToF32, NarrowDouble},
    {IlOp::CvtF64ToI32, NarrowToInteger<true>},
    {IlOp::CvtF64ToU32, NarrowToInteger<false>},
    {IlOp::CvtI32ToF64, WidenInteger<ShrI32, CvtI32ToF32>},
    {IlOp::CvtU32ToF64, WidenInteger<ShrU32, CvtU32ToF32>},
    {IlOp::SubF64, Subtract<AddF64>},
    {IlOp::AbsF64, AbsDouble},
    {IlOp::RcpF64, ReciprocalDouble},
    {IlOp::FrexpF64, SplitDouble},
    {IlOp::CmpLtF64, LessDoubles},
    {IlOp::CmpEqF64, CompareDoubles<CmpEqF64, 0, 1>},
    {IlOp::CmpGeF64, CompareDoubles<VliwCmpLeF64, 1, 0>},
    {IlOp::SelectF64, SelectDouble},
    {IlOp::DivF64, DivideDoubles},
    {IlOp::DivIeeeF32, RefuseIeeeDivision},

    {IlOp::AddI64, AddIntegers64<true>},
    {IlOp::SubI64, AddIntegers64<false>},
    {IlOp::MulI64, MultiplyIntegers64},
    {IlOp::MulU64, MultiplyIntegers64},
    {IlOp::CmpEqI64, CompareIntegers64<Relation64::Equal>},
    {IlOp::CmpNeI64, CompareIntegers64<Relation64::NotEqual>},
    {IlOp::CmpLtI64, CompareIntegers64<Relation64::LessSigned>},
    {IlOp::CmpGeI64, CompareIntegers64<Relation64::GreaterEqualSigned>},
    {IlOp::CmpLtU64, CompareIntegers64<Relation64::LessUnsigned>},
    {IlOp::CmpGeU64, CompareIntegers64<Relation64::GreaterEqualUnsigned>},
    {IlOp::Shl64, ShiftIntegers64<Shift64::Left>},
    {IlOp::ShrI64, ShiftIntegers64<Shift64::RightSigned>},
    {IlOp::ShrU64, ShiftIntegers64<Shift64::RightUnsigned>},
    {IlOp::DivU64, DivideUnsignedIntegers64<true>},
    {IlOp::ModU64, DivideUnsignedIntegers64<false>},
    {IlOp::DivI64, DivideSignedIntegers64<true>},
    {IlOp::ModI64, DivideSignedIntegers64<false>},

    {IlOp::SubF16, Subtract<AddF16>},
    {IlOp::AbsF16, Abs<MaxF16>},
    {IlOp::CmpLtF16, Rearranged<CmpGtF16, 1, 0>},
    {IlOp::CmpLtI16, Rearranged<CmpGtI16, 1, 0>},
    {IlOp::CmpLtU16, Rearranged<CmpGtU16, 1, 0>},

    {IlOp::LaneId, Rearranged<LaneId>},
    {IlOp::HwUnitId, HardwarePlace<HwUnitId, OperandKind::SimdId>},
    {IlOp::HwWaveSlot, HardwarePlace<HwWaveSlot, OperandKind::WaveId>},
    {IlOp::HwSimdSlot, Rearranged<HwSimdSlot>},
    {IlOp::HwIdFields3To4, Rearranged<HwIdFields3To4>},
    {IlOp::HwIdField4, Rearranged<HwIdField4>},
    {IlOp::HwIdField5, Rearranged<HwIdField5>},
    {IlOp::HwIdField7, Rearranged<HwIdField7>},
    {IlOp::HwIdField8, Rearranged<HwIdField8>},
};

}  // namespace

std::span<const ActionRow> ArithmeticPrograms() {
    return kPrograms;
}

}  // namespace yub::sc
