// The clamped and legacy forms of the reciprocal, reciprocal square root and logarithm, and the multiply of the
// lighting function, from the plain opcodes: a clamp into the finite range, or selects of the value that the form gives
// at its special inputs.

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kMaxF32 = 0x7f7fffff;
constexpr uint32_t kLowestF32 = 0xff7fffff;

// The substitutes of the f64 reciprocal square root at the zeros: the f32 extreme in the high word, all ones below.
constexpr uint32_t kAllOnes = 0xffffffff;

// Class masks of v_cmp_class.
constexpr uint32_t kClassNegativeZero = 0x20;
constexpr uint32_t kClassPositiveZero = 0x40;
// Either NaN, -infinity and negative denormals.
constexpr uint32_t kClassMullitFactor = 0x17;
// Either NaN, every negative value and both zeros.
constexpr uint32_t kClassMullitExponent = 0x7f;

void CopyOutputModifiers(McVopInst& to, const McInst& from) {
    to.clamp = from.AsVectorAlu()->clamp;
    to.omod = from.AsVectorAlu()->omod;
}

// The estimate, held inside the finite range.
bool ExpandClamped(McInst& inst, McOp estimate) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue value = b.Emit(estimate, inst.Src(0));
    const McValue clamped = b.Emit(VMed3F32, value, kLowestF32, kMaxF32);
    CopyOutputModifiers(*b.LastVop(), inst);
    return Close(b, inst, clamped);
}

// The plain result, except `atZero` where the source is a zero of either sign.
bool ExpandWithZeroResult(McInst& inst, McOp plain, uint32_t atZero) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue value = b.Emit(plain, inst.Src(0));
    CopyOutputModifiers(*b.LastVop(), inst);
    const McValue isZero = b.CompareF32(Equal, inst.Src(0), 0u);
    return Close(b, inst, b.Select(isZero, atZero, value));
}

}  // namespace

bool ExpandRcpClampF32(McExpandVisitor&, McInst& inst) {
    return ExpandClamped(inst, VRcpF32);
}

bool ExpandRsqClampF32(McExpandVisitor&, McInst& inst) {
    return ExpandClamped(inst, VRsqF32);
}

bool ExpandRcpLegacyF32(McExpandVisitor&, McInst& inst) {
    return ExpandWithZeroResult(inst, VRcpF32, 0);
}

bool ExpandRsqLegacyF32(McExpandVisitor&, McInst& inst) {
    return ExpandWithZeroResult(inst, VRsqF32, 0);
}

bool ExpandLogClampF32(McExpandVisitor&, McInst& inst) {
    return ExpandWithZeroResult(inst, VLogF32, kLowestF32);
}

// -0 and +0 give the f32 extremes widened below by ones; so do not the largest doubles.
bool ExpandRsqClampF64(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue value = b.Emit(VRsqF64, inst.Src(0));
    CopyOutputModifiers(*b.LastVop(), inst);
    const McValue negativeZero = b.TestClass(VCmpClassF64, inst.Src(0), kClassNegativeZero);
    const McValue lowAtNegative = b.Select(negativeZero, kAllOnes, value.Lo());
    const McValue highAtNegative = b.Select(negativeZero, kLowestF32, value.Hi());
    const McValue positiveZero = b.TestClass(VCmpClassF64, inst.Src(0), kClassPositiveZero);
    const McValue low = b.Select(positiveZero, kAllOnes, lowAtNegative);
    const McValue high = b.Select(positiveZero, kMaxF32, highAtNegative);
    return CloseWithMerge(b, inst, low, high);
}

// The lowest finite float where the factor is that value itself, a NaN, -infinity or a negative denormal, or where
// the exponent is a NaN, negative or zero.
bool ExpandMullitF32(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue product = b.Emit(VMulLegacyF32, inst.Src(0), inst.Src(1));
    CopyOutputModifiers(*b.LastVop(), inst);
    b.LastVop()->denormMode = inst.AsVectorAlu()->denormMode;
    const McValue factorLowest = b.CompareF32(Equal, inst.Src(1), kLowestF32);
    const McValue first = b.Select(factorLowest, kLowestF32, product);
    const McValue factorSpecial = b.TestClass(VCmpClassF32, inst.Src(1), kClassMullitFactor);
    const McValue second = b.Select(factorSpecial, kLowestF32, first);
    const McValue exponentSpecial = b.TestClass(VCmpClassF32, inst.Src(2), kClassMullitExponent);
    return Close(b, inst, b.Select(exponentSpecial, kLowestF32, second));
}

}  // namespace yub::sc
