// Unsigned 64-bit division and remainder in 32-bit vector arithmetic. A single-precision estimate of 1 / d becomes a
// 64-bit fixed-point reciprocal after two Newton-Raphson steps in integers; its product with n is short by at most
// two, which the if-regions add back. The divisors 1 and, for the remainder, 0 take a region of their own; the results
// meet in phis at the joins, and a merge of the two words takes over the result.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kTwoTo32F32 = 0x4f800000;       // 4294967296.0
constexpr uint32_t kMinusTwoTo32F32 = 0xcf800000;  // -4294967296.0
constexpr uint32_t kTwoToMinus32F32 = 0x2f800000;
// Scaling by slightly less than 2^64 keeps the fixed-point reciprocal below 2^64 / d despite
// rounding in single precision, so that it fits two words even for small divisors and the
// refinement approaches from below.
constexpr uint32_t kJustBelowTwoTo64F32 = 0x5f7ffffc;  // 2^64 - 2^42
constexpr uint32_t kAllOnes = 0xffffffff;

// A 64-bit value as its two words.
struct Words {
    McValue lo;
    McValue hi;
};

Words WordsOf(const McValue& value) {
    return {value.Lo(), value.Hi()};
}

// What a zero divisor gives: all ones, but the largest signed value for the inner step of a signed division.
uint32_t ZeroDivisorHigh(const McInst& inst) {
    // This is the high word only; the callers put all ones in the low word in both cases. A signed
    // result is therefore 0x7fffffffffffffff.
    return inst.Row().dstType == McDataType::Signed ? 0x7fffffff : kAllOnes;
}

// Gives about 2^64 / d as two integer words, with little more than the accuracy of a single. For d
// = 2^32 the float is 2^32, its reciprocal 2^-32 and the scaled value 2^32 - 1024; the high part
// truncates to 0 and the low word becomes 0xfffffc00.
Words EmitURecip64(McExpandVisitor& visitor, McBuilder& b, const Words& d) {
    const McValue lo = b.CvtF32U32(d.lo);
    const McValue hi = b.CvtF32U32(d.hi);
    const McValue asFloat = b.MadmkF32(hi, kTwoTo32F32, lo);
    const bool flagsExceptions = visitor.compiler.IsFlagOn(Option::IntegerDivideExceptions);
    // The iflag form raises the integer divide-by-zero exception, so it is chosen only where the
    // option asks for exceptions.
    const McValue reciprocal = b.Emit(flagsExceptions ? VRcpIflagF32 : VRcpF32, asFloat);
    const McValue scaled = b.MulF32(reciprocal, kJustBelowTwoTo64F32);
    // The high word has to be truncated before the conversion: the next step subtracts high * 2^32
    // from the scaled value, and a high part rounded up would leave a negative low part.
    const McValue high = b.TruncF32(b.MulF32(scaled, kTwoToMinus32F32));
    const McValue low = b.MadmkF32(high, kMinusTwoTo32F32, scaled);
    const McValue lowWord = b.CvtU32F32(low);
    return {lowWord, b.CvtU32F32(high)};
}

// a * b modulo 2^64.
Words EmitMulLo64(McBuilder& b, const Words& x, const Words& y) {
    // The cross products count from bit 32, so only their low words matter and their sum may wrap.
    // The product of the two high words starts at bit 64 and is left out.
    const McValue cross1 = b.MulLoU32(x.lo, y.hi);
    const McValue cross2 = b.MulLoU32(x.hi, y.lo);
    const McValue cross = b.AddU32(cross1, cross2);
    const McValue hi = b.AddU32(cross, b.MulHiU32(x.lo, y.lo));
    return {b.MulLoU32(x.lo, y.lo), hi};
}

// Bits 64 to 127 of a * b.
Words EmitMulHi64(McBuilder& b, const Words& x, const Words& y) {
    // The column of bits 32 to 63 is summed only for its carries, of which there can be two; word1
    // holds their number and starts the sum for bits 64 to 95. With both factors 2^64 - 1, sum2
    // carries once, word1 is 1, sum4 carries once, and the result is 0xfffffffe and 0xffffffff,
    // which is 2^64 - 2.
    const McValue lowHigh = b.MulHiU32(x.lo, y.lo);
    const McCarried sum1 = b.AddCarry(lowHigh, b.MulLoU32(x.hi, y.lo));
    const McValue carries1 = b.Select(sum1.carry, 1, 0);
    const McCarried sum2 = b.AddCarry(sum1.value, b.MulLoU32(x.lo, y.hi));
    const McValue word1 = b.Emit(VAddcCoU32, carries1, 0, sum2.carry);
    const McCarried sum3 = b.AddCarry(word1, b.MulHiU32(x.hi, y.lo));
    const McValue carries3 = b.Select(sum3.carry, 1, 0);
    const McCarried sum4 = b.AddCarry(sum3.value, b.MulHiU32(x.lo, y.hi));
    const McValue carries4 = b.Emit(VAddcCoU32, carries3, 0, sum4.carry);
    const McCarried lo = b.AddCarry(sum4.value, b.MulLoU32(x.hi, y.hi));
    const McValue top = b.MulHiU32(x.hi, y.hi);
    // The last addition cannot overflow, as a product of two 64-bit values stays below 2^128.
    return {lo.value, b.Emit(VAddcCoU32, carries4, top, lo.carry)};
}

// The first refinement: a + b, and the sum of the high words without the carry, for the second.
struct FirstSum {
    McCarried lo;
    McValue hiNoCarry;
    McValue hi;
};

// The high words are added twice, once without and once with the carry. The carry-free sum leaves
// the carry of the low words pending, for EmitAdd64WithCarry to add.
FirstSum EmitAdd64(McBuilder& b, const Words& x, const Words& y) {
    const McCarried lo = b.AddCarry(x.lo, y.lo);
    const McValue hiNoCarry = b.AddU32(x.hi, y.hi);
    return {lo, hiNoCarry, b.Emit(VAddcCoU32, x.hi, y.hi, lo.carry)};
}

// The second: both carries of the low words go into the carry-free high word of the first.
Words EmitAdd64WithCarry(McBuilder& b, const FirstSum& x, const Words& y) {
    const McCarried lo = b.AddCarry(x.lo.value, y.lo);
    // This takes the pending carry of the first sum, the next line that of the second. Passing
    // x.hi instead of x.hiNoCarry would count the first carry twice.
    const McValue hi = b.Emit(VAddcCoU32, x.hiNoCarry, y.hi, x.lo.carry);
    return {lo.value, b.Emit(VAddcCoU32, hi, 0, lo.carry)};
}

// All ones where the 64-bit value is at least d.
McValue AtLeast(McBuilder& b, const McValue& lo, const McValue& hi, const Words& d) {
    // The low words decide only where the high words are equal. For the value 2^32 and d = 5 the
    // low comparison fails with 0 against 5, but the high words are 1 and 0, so the result is all
    // ones.
    const McValue loAtLeast = b.CompareU32(GreaterEqual, lo, d.lo);
    const McValue hiAtLeast = b.CompareU32(GreaterEqual, hi, d.hi);
    const McValue hiEqual = b.CompareI32(Equal, hi, d.hi);
    const McValue byHigh = b.Select(hiAtLeast, kAllOnes, 0);
    const McValue byLow = b.Select(loAtLeast, kAllOnes, 0);
    // The result is an ordinary vector value, not a lane mask; the callers compare it with 0 again
    // to branch on it.
    return b.Select(hiEqual, byLow, byHigh);
}

// The quotient estimate, which is short by at most two, and the remainder that it leaves.
struct Estimate {
    Words quotient;
    McCarried remainderLo;
    McValue remainderHiNoBorrow;
    McValue remainderHi;
    McValue remainderAtLeastDivisor;
};

// Refines the reciprocal twice, multiplies it by n and keeps the high half as the quotient, then
// forms n - d * quotient. The remainder is returned with its borrow still separate, so that
// SubtractDivisor can go on from it.
Estimate EmitEstimate(McExpandVisitor& visitor, McBuilder& b, const Words& n, const Words& d) {
    const Words reciprocal = EmitURecip64(visitor, b, d);
    // Multiplying by -d modulo 2^64 gives 2^64 - d * r directly, the error of the reciprocal r.
    // Adding r * error / 2^64 squares the relative error: a product d * r of 2^64 * (1 - e)
    // becomes 2^64 * (1 - e^2), still not above 2^64.
    const McCarried negatedLo = b.SubBorrow(0, d.lo);
    const Words negated{negatedLo.value, b.Emit(VSubbCoU32, 0, d.hi, negatedLo.carry)};
    const Words error1 = EmitMulLo64(b, negated, reciprocal);
    const Words step1 = EmitMulHi64(b, reciprocal, error1);
    const FirstSum refined1 = EmitAdd64(b, reciprocal, step1);
    const Words reciprocal1{refined1.lo.value, refined1.hi};
    const Words error2 = EmitMulLo64(b, negated, reciprocal1);
    const Words step2 = EmitMulHi64(b, reciprocal1, error2);
    const Words reciprocal2 = EmitAdd64WithCarry(b, refined1, step2);
    const McValue nLo = b.Move(n.lo);
    const Words dividend{nLo, b.Move(n.hi)};
    const Words quotient = EmitMulHi64(b, dividend, reciprocal2);
    const McValue dLo = b.Move(d.lo);
    const Words divisor{dLo, b.Move(d.hi)};
    const Words product = EmitMulLo64(b, divisor, quotient);
    const McCarried remainderLo = b.SubBorrow(n.lo, product.lo);
    // The high word without the borrow is kept beside the complete one. Comparisons and phis use
    // the complete word, a further subtraction uses this one.
    const McValue remainderHiNoBorrow = b.Emit(VSubCoU32, n.hi, product.hi);
    const McValue remainderHi = b.Emit(VSubbCoU32, n.hi, product.hi, remainderLo.carry);
    return {quotient, remainderLo, remainderHiNoBorrow, remainderHi, AtLeast(b, remainderLo.value, remainderHi, d)};
}

// x - d, from the low word's borrow and the high word without it.
struct Lowered {
    McCarried lo;
    McValue hiNoBorrow;
    McValue hi;
};

Lowered SubtractDivisor(McBuilder& b, const McCarried& lo, const McValue& hiNoBorrow, const Words& d) {
    // The borrow in `lo` is still owed by hiNoBorrow, so it goes into the first high subtraction,
    // and the new borrow into the second. The result has the same form as the input, which lets
    // the calls be chained.
    const McCarried loweredLo = b.SubBorrow(lo.value, d.lo);
    const McValue loweredHiNoBorrow = b.Emit(VSubbCoU32, hiNoBorrow, d.hi, lo.carry);
    return {loweredLo, loweredHiNoBorrow, b.Emit(VSubbCoU32, loweredHiNoBorrow, 0, loweredLo.carry)};
}

Words AddOne(McBuilder& b, const Words& x) {
    // The carry matters when the low word is all ones: 0x00000000ffffffff becomes low 0 and high
    // 1.
    const McCarried lo = b.AddCarry(x.lo, 1);
    return {lo.value, b.Emit(VAddcCoU32, x.hi, 0, lo.carry)};
}

McBlock* ThenArm(const McIfRegion* region) {
    // Successor 0 is taken where the condition of the head holds, successor 1 where it does not.
    return region->head->GetSucc(0);
}

McBlock* ElseArm(const McIfRegion* region) {
    return region->head->GetSucc(1);
}

// The regions of an expansion, built before its first instruction: each one at the end of the previous then-arm.
template <size_t kCount>
std::array<McIfRegion*, kCount> BuildNestedIfs(McInst& inst) {
    McFunc& func = inst.Block()->Func();
    std::array<McIfRegion*, kCount> regions;
    // Only the outermost region is placed at the instruction itself; the inner ones have no
    // instruction to split at. kCount must be at least 1, as this element is always written.
    regions[0] = func.BuildIfElseSkeleton(inst.Block(), &inst);
    for (size_t i = 1; i < kCount; ++i) {
        regions[i] = func.BuildIfElseSkeleton(ThenArm(regions[i - 1]), nullptr);
    }
    return regions;
}

}  // namespace

// Expands into three nested regions: d other than 1, first correction, second correction. Were the
// estimate of 100 / 7 equal to 12, the remainder 16 would lead to 13 with 9 left, and 9 is still
// at least 7, so the result is 14.
bool ExpandDivU64(McExpandVisitor& visitor, McInst& inst) {
    // The constant expansion is tried before any block is built. When it returns true, the
    // instruction must not be used here again.
    if (inst.SrcIsImm(1) && ExpandVDivU64ByConst(visitor, inst, inst.SrcImm64(1))) {
        return true;
    }
    const auto [r1, r2, r3] = BuildNestedIfs<3>(inst);
    const bool scalar = inst.GetDst()->IsScalarKind();
    const McValue n = inst.Src(0);
    const McValue d = inst.Src(1);
    const Words nWords = WordsOf(n);
    const Words dWords = WordsOf(d);

    McBuilder head1 = McBuilder::AtEnd(r1->head);
    // A scalar destination gets a branch that compares its two operands itself; otherwise a
    // compare first makes the lane mask that the branch takes.
    if (scalar) {
        head1.If(IfWvI64, {McValue::Imm64(1), d}, NotEqual);
    } else {
        head1.If(IfThBit1, {head1.Compare(VCmpI64, NotEqual, McValue::Imm64(1), d)});
    }
    McBuilder then1 = McBuilder::AtEnd(ThenArm(r1));
    // A divisor of 0 also comes this way, as it differs from 1. What the estimate gives for it is
    // meaningless and is replaced at join2.
    const Estimate estimate = EmitEstimate(visitor, then1, nWords, dWords);
    const Words q = estimate.quotient;

    McBuilder head2 = McBuilder::AtEnd(r2->head);
    const auto branchIfNonZero = [&](McBuilder& b, const McValue& flag) {
        if (scalar) {
            b.If(IfWvU32, {0, flag}, NotEqual);
        } else {
            b.If(IfThBit1, {b.CompareU32(NotEqual, 0, flag)});
        }
    };
    branchIfNonZero(head2, estimate.remainderAtLeastDivisor);
    McBuilder then2 = McBuilder::AtEnd(ThenArm(r2));
    // The remainder is lowered only to decide on the second correction; the quotient does not need
    // its value.
    const Lowered rest = SubtractDivisor(then2, estimate.remainderLo, estimate.remainderHiNoBorrow, dWords);
    const Words plusOne = AddOne(then2, q);
    const McValue restAtLeast = AtLeast(then2, rest.lo.value, rest.hi, dWords);

    McBuilder head3 = McBuilder::AtEnd(r3->head);
    branchIfNonZero(head3, restAtLeast);
    McBuilder then3 = McBuilder::AtEnd(ThenArm(r3));
    const Words plusTwo = AddOne(then3, plusOne);

    McBuilder join3 = McBuilder::AtEnd(r3->end);
    // The first source of each phi belongs to the else arm, the second to the then arm. Swapping
    // them would give the corrected value to the lanes that skipped the correction.
    const McValue corrected1Lo = join3.Phi(McDst::Vector(4), {plusOne.lo, plusTwo.lo});
    const McValue corrected1Hi = join3.Phi(McDst::Vector(4), {plusOne.hi, plusTwo.hi});
    McBuilder join2 = McBuilder::AtEnd(r2->end);
    const McValue correctedLo = join2.Phi(McDst::Vector(4), {q.lo, corrected1Lo});
    const McValue correctedHi = join2.Phi(McDst::Vector(4), {q.hi, corrected1Hi});
    // The selection for d = 0 sits at join2, inside the region for d other than 1, where the
    // quotient words are defined. The path for d = 1 bypasses it and brings n to join1 unchanged.
    const McValue nonZero = join2.Compare(VCmpI64, NotEqual, McValue::Imm64(0), d);
    const McValue quotientLo = join2.Select(nonZero, correctedLo, kAllOnes);
    const McValue quotientHi = join2.Select(nonZero, correctedHi, ZeroDivisorHigh(inst));
    McBuilder join1 = McBuilder::AtEnd(r1->end);
    const McValue resultLo = join1.Phi(McDst::Vector(4), {nWords.lo, quotientLo});
    const McValue resultHi = join1.Phi(McDst::Vector(4), {nWords.hi, quotientHi});

    McBuilder b = McBuilder::Before(&inst);
    if (scalar) {
        // The phis are vector values even when the destination is scalar, so each word is read
        // from one lane. The low read has its own statement, which fixes its place before the high
        // one.
        const McValue uniformLo = b.ReadFirstLane(resultLo);
        return CloseWithMerge(b, inst, uniformLo, b.ReadFirstLane(resultHi));
    }
    return CloseWithMerge(b, inst, resultLo, resultHi);
}

// Works as the division does, but corrects the remainder instead of the quotient and has a region
// more: r1 separates d = 0, r2 separates d = 1, and r3 and r4 subtract d once or twice.
bool ExpandVModU64(McExpandVisitor& visitor, McInst& inst) {
    const auto [r1, r2, r3, r4] = BuildNestedIfs<4>(inst);
    const Words nWords = WordsOf(inst.Src(0));
    const Words dWords = WordsOf(inst.Src(1));

    McBuilder head1 = McBuilder::AtEnd(r1->head);
    // Both tests are made from word comparisons: d is nonzero if either word is, and differs from
    // 1 if the high word is nonzero or the low word is not 1. For d = 2^32 + 1 the low word is 1,
    // yet the high word keeps it out of the unit case.
    const McValue notOne = head1.CompareI32(NotEqual, 1, dWords.lo);
    const McValue hiNonZero = head1.CompareI32(NotEqual, 0, dWords.hi);
    const McValue loNonZero = head1.CompareI32(NotEqual, 0, dWords.lo);
    head1.If(IfThBit1, {head1.MaskOr(hiNonZero, loNonZero)});
    const McValue notUnit = McBuilder::AtEnd(ThenArm(r1)).MaskOr(hiNonZero, notOne);
    McBuilder::AtEnd(r2->head).If(IfThBit1, {notUnit});

    McBuilder then2 = McBuilder::AtEnd(ThenArm(r2));
    const Estimate estimate = EmitEstimate(visitor, then2, nWords, dWords);
    McBuilder head3 = McBuilder::AtEnd(r3->head);
    head3.If(IfThBit1, {head3.CompareU32(NotEqual, 0, estimate.remainderAtLeastDivisor)});
    McBuilder then3 = McBuilder::AtEnd(ThenArm(r3));
    const Lowered once = SubtractDivisor(then3, estimate.remainderLo, estimate.remainderHiNoBorrow, dWords);
    const McValue onceAtLeast = AtLeast(then3, once.lo.value, once.hi, dWords);
    McBuilder head4 = McBuilder::AtEnd(r4->head);
    head4.If(IfThBit1, {head4.CompareU32(NotEqual, 0, onceAtLeast)});
    McBuilder then4 = McBuilder::AtEnd(ThenArm(r4));
    // The second subtraction must start from once.hiNoBorrow, because once.lo still carries its
    // borrow; once.hi has already paid it.
    const Lowered twice = SubtractDivisor(then4, once.lo, once.hiNoBorrow, dWords);

    McBuilder join4 = McBuilder::AtEnd(r4->end);
    const McValue reduced1Lo = join4.Phi(McDst::Vector(4), {once.lo.value, twice.lo.value});
    const McValue reduced1Hi = join4.Phi(McDst::Vector(4), {once.hi, twice.hi});
    McBuilder join3 = McBuilder::AtEnd(r3->end);
    const McValue reducedLo = join3.Phi(McDst::Vector(4), {estimate.remainderLo.value, reduced1Lo});
    const McValue reducedHi = join3.Phi(McDst::Vector(4), {estimate.remainderHi, reduced1Hi});
    // A divisor of 1 leaves nothing, and a divisor of 0 gives the value of the division by zero.
    McBuilder else2 = McBuilder::AtEnd(ElseArm(r2));
    const McValue zeroLo = else2.Move(0);
    const McValue zeroHi = else2.Move(0);
    McBuilder join2 = McBuilder::AtEnd(r2->end);
    const McValue remainderLo = join2.Phi(McDst::Vector(4), {zeroLo, reducedLo});
    const McValue remainderHi = join2.Phi(McDst::Vector(4), {zeroHi, reducedHi});
    McBuilder else1 = McBuilder::AtEnd(ElseArm(r1));
    const McValue byZeroLo = else1.Move(kAllOnes);
    const McValue byZeroHi = else1.Move(ZeroDivisorHigh(inst));
    McBuilder join1 = McBuilder::AtEnd(r1->end);
    const McValue resultLo = join1.Phi(McDst::Vector(4), {byZeroLo, remainderLo});
    const McValue resultHi = join1.Phi(McDst::Vector(4), {byZeroHi, remainderHi});

    McBuilder b = McBuilder::Before(&inst);
    // CloseWithMerge asks both words for their defining instructions, which the two phis provide.
    return CloseWithMerge(b, inst, resultLo, resultHi);
}

}  // namespace yub::sc
