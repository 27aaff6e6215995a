/*
 * Fuses multiplies with adds, drops additions of zero, moves negations into constants and folds
 * pairs of float constants. The checks look at rounding and denormal modes, partial reads and
 * constant values before a rewrite goes ahead. The apply functions then set the modes, modifiers
 * and constants of target node 0. In a fusion, source node 0 is the multiply and node 1 the add,
 * and MapOperand leads from a pattern position to the actual operand.
 */
#include "compiler/patterns/float_arithmetic.h"

#include <bit>
#include <cmath>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The cast is dereferenced without a test, so the instruction must be a vector ALU one.
McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

// A fused instruction never puts its product in a register, so an add that reads only a part of
// the product cannot be fused.
bool ReadsWhole(const McInst& reader, uint32_t i) {
    return reader.SrcPartialReadKind(i) == McExtension::None;
}

// An instruction that follows the denormal mode keeps it; the others flush both ways.
DenormMode ModeOfReplacement(const McInst& matched) {
    return matched.Row().denormSensitive ? Vop(const_cast<McInst*>(&matched)).denormMode : DenormMode::FlushBoth;
}

// The add read the product through an absolute value: the second factor is taken by its magnitude too.
void CarryProductAbs(PatternMatch& match, McInst& target) {
    const McInst& add = *match.SrcInst(1);
    const uint32_t product = match.MapOperand(1, 0);
    if (product < 8 && add.SrcAbs(product)) {
        target.SetSrcAbs(1, true);
        // A negation left beside the absolute value would make the factor negative, while |-3 * 2|
        // has to become |-3| * |2|. It is cleared before the modifiers are folded into a constant
        // factor.
        target.SetSrcNegated(1, false);
        target.FoldSrcModifiersToConst(1);
    }
}

void FuseCommon(PatternMatch& match, DenormMode mode) {
    McInst& multiply = *match.SrcInst(0);
    McInst& add = *match.SrcInst(1);
    McInst& target = *match.DstInst(0);
    // The combined modifiers must be in place first, because CarryProductAbs then overrides those
    // of factor 1.
    PatternCombineMulModifiers(multiply, match.MapOperand(0, 0), add, match.MapOperand(1, 0), target);
    CarryProductAbs(match, target);
    // Taking the multiply's rounding mode is enough, since the fusion checks require both
    // instructions to have the same one.
    Vop(&target).roundMode = Vop(&multiply).roundMode;
    Vop(&target).denormMode = mode;
}

bool AdmitsFlushedInputs(DenormMode mode) {
    return mode == DenormMode::Unset || FloatModeCompat(DenormMode::FlushBoth, mode) ||
           FloatModeCompat(DenormMode::FlushInputOnly, mode);
}

bool AdmitsFlushBoth(DenormMode mode) {
    return mode == DenormMode::Unset || FloatModeCompat(DenormMode::FlushBoth, mode);
}

uint32_t ConstAt(PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm(match.MapOperand(node, k));
}

}  // namespace

bool FactorInVectorRegister(PatternMatch& match) {
    return IsVectorKind(match.SrcInst(0)->SrcKind(match.MapOperand(0, 0)));
}

void NegateConstantFactor(PatternMatch& match) {
    McInst& target = *match.DstInst(0);
    // Flipping bit 31 changes the sign alone, also for zeros and infinities: 2.0 is 0x40000000 and
    // becomes 0xC0000000.
    target.SetSrcImm(0, ConstAt(match, 0, 1) ^ 0x80000000u);
    Vop(&target).roundMode = Vop(match.SrcInst(0)).roundMode;
    Vop(&target).denormMode = Vop(match.SrcInst(0)).denormMode;
}

bool MultiplyAddFuses(PatternMatch& match) {
    McVopInst& multiply = Vop(match.SrcInst(0));
    McVopInst& add = Vop(match.SrcInst(1));
    // The fused instruction has a single rounding mode, so the two must agree. The multiply may
    // flush its inputs only or flush both ways, whereas the add has to admit flushing both; an
    // unset mode admits either.
    return multiply.roundMode == add.roundMode && AdmitsFlushedInputs(multiply.denormMode) &&
           AdmitsFlushBoth(add.denormMode) && ReadsWhole(add, match.MapOperand(1, 0));
}

void FuseMultiplyAdd(PatternMatch& match) {
    FuseCommon(match, FloatModeCombine(Vop(match.SrcInst(0)).denormMode, Vop(match.SrcInst(1)).denormMode));
}

bool HalfMultiplyAddFuses(PatternMatch& match) {
    return MultiplyAddFuses(match) && Vop(match.SrcInst(0)).halfMode == Vop(match.SrcInst(1)).halfMode;
}

void FuseHalfMultiplyAdd(PatternMatch& match) {
    FuseMultiplyAdd(match);
    Vop(match.DstInst(0)).halfMode = Vop(match.SrcInst(1)).halfMode;
}

bool DoubleMultiplyAddFuses(PatternMatch& match) {
    McVopInst& multiply = Vop(match.SrcInst(0));
    McVopInst& add = Vop(match.SrcInst(1));
    bool fuses = false;
    // Only the verdict matters here; FuseDoubleMultiplyAdd calls this again for the mode itself.
    FloatModeFuse(multiply.denormMode, add.denormMode, &fuses);
    return multiply.roundMode == add.roundMode && fuses && ReadsWhole(add, match.MapOperand(1, 0));
}

void FuseDoubleMultiplyAdd(PatternMatch& match) {
    bool fuses = false;
    const DenormMode mode = FloatModeFuse(Vop(match.SrcInst(0)).denormMode, Vop(match.SrcInst(1)).denormMode, &fuses);
    FuseCommon(match, fuses ? mode : DenormMode::Unset);
}

bool AddendIsZero(PatternMatch& match) {
    // The comparison is made on floats, so -0.0 (0x80000000) passes as well as 0.0.
    // AddendIsPositiveZero tests the bits and takes only the latter.
    return std::bit_cast<float>(match.SrcInst(0)->SrcImm(2)) == 0.0f;
}

void KeepMultiplyMode(PatternMatch& match) {
    Vop(match.DstInst(0)).denormMode = ModeOfReplacement(*match.SrcInst(0));
}

bool AddendIsPositiveZero(PatternMatch& match) {
    return match.SrcInst(0)->SrcImm(2) == 0;
}

void KeepHalfMultiplyMode(PatternMatch& match) {
    KeepMultiplyMode(match);
    Vop(match.DstInst(0)).halfMode = Vop(match.SrcInst(0)).halfMode;
}

void NegateConstantMultiplier(PatternMatch& match) {
    McInst& multiplyAdd = *match.SrcInst(0);
    McInst& target = *match.DstInst(0);
    const uint32_t k = ConstAt(match, 0, 1);
    if (multiplyAdd.Is(McOp::VMadF32)) {
        target.SetSrcImm(1, k ^ 0x80000000u);
    } else {
        // A half-precision constant has its sign in bit 15, so the upper bits are dropped and that
        // bit is flipped: 1.0 goes from 0x3C00 to 0xBC00.
        target.SetSrcImm(1, (k & 0xFFFF) ^ 0x8000);
        Vop(&target).halfMode = Vop(&multiplyAdd).halfMode;
    }
}

bool DoubleAddendIsZero(PatternMatch& match) {
    return std::bit_cast<double>(match.SrcInst(0)->SrcImm64(2)) == 0.0;
}

void KeepDoubleMultiplyMode(PatternMatch& match) {
    Vop(match.DstInst(0)).denormMode = Vop(match.SrcInst(0)).denormMode;
}

bool RoundsWholeValue(PatternMatch& match) {
    return IsWideWholeFloat(*match.SrcInst(0), 0);
}

// The folded constant is computed on the host, where denormals are kept and nothing is flushed: only constants and
// results that are normal or zero give what the two instructions gave.
bool FoldsToNormalF32(PatternMatch& match, float folded) {
    // std::isnormal is false for infinities and NaN too, so an overflowing fold is refused: 3e38 *
    // 10 gives infinity in single precision. 1e-20 * 1e-20 is refused because 1e-40 is denormal.
    const auto normal = [](float value) { return value == 0.0f || std::isnormal(value); };
    return normal(std::bit_cast<float>(ConstAt(match, 0, 1))) && normal(std::bit_cast<float>(ConstAt(match, 1, 1))) &&
           normal(folded);
}

bool AddConstantsFold(PatternMatch& match) {
    // (a + 1.5) + 2.5 becomes a + 4.0; both constants and their sum must pass.
    return FoldsToNormalF32(match,
                            std::bit_cast<float>(ConstAt(match, 0, 1)) + std::bit_cast<float>(ConstAt(match, 1, 1)));
}

bool AddConstantsFoldF64(PatternMatch& match) {
    const double k1 = std::bit_cast<double>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)));
    const double k2 = std::bit_cast<double>(match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1)));
    const auto normal = [](double value) { return value == 0.0 || std::isnormal(value); };
    // The same rule as for single precision, applied to 64-bit constants.
    return normal(k1) && normal(k2) && normal(k1 + k2);
}

bool MulConstantsFold(PatternMatch& match) {
    return FoldsToNormalF32(match,
                            std::bit_cast<float>(ConstAt(match, 0, 1)) * std::bit_cast<float>(ConstAt(match, 1, 1)));
}

void FoldAddConstantsF32(PatternMatch& match) {
    const float sum = std::bit_cast<float>(ConstAt(match, 0, 1)) + std::bit_cast<float>(ConstAt(match, 1, 1));
    // The sum is computed again because the check passes no value on; both must use the same
    // precision for the check to hold for this result.
    match.DstInst(0)->SetSrcImm(1, std::bit_cast<uint32_t>(sum));
}

void FoldAddConstantsF64(PatternMatch& match) {
    const uint32_t first = match.MapOperand(0, 1);
    const uint32_t second = match.MapOperand(1, 1);
    const double sum = std::bit_cast<double>(match.SrcInst(0)->SrcImm64(first)) +
                       std::bit_cast<double>(match.SrcInst(1)->SrcImm64(second));
    match.DstInst(0)->SetSrcImm64(1, std::bit_cast<uint64_t>(sum));
}

void FoldMulConstantsF32(PatternMatch& match) {
    const float product = std::bit_cast<float>(ConstAt(match, 0, 1)) * std::bit_cast<float>(ConstAt(match, 1, 1));
    match.DstInst(0)->SetSrcImm(1, std::bit_cast<uint32_t>(product));
}

bool TwoFactorsInRegisters(PatternMatch& match) {
    // Each test counts as 0 or 1, so the sum is the number of factors in vector registers. At most
    // one of the three may lie elsewhere, such as in a constant.
    const uint32_t inRegisters = IsVectorKind(match.SrcInst(0)->SrcKind(match.MapOperand(0, 0))) +
                                 IsVectorKind(match.SrcInst(1)->SrcKind(match.MapOperand(1, 1))) +
                                 IsVectorKind(match.SrcInst(2)->SrcKind(match.MapOperand(2, 0)));
    return inRegisters >= 2;
}

}  // namespace yub::sc
