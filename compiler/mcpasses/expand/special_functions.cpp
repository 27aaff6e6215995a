// The clamped and legacy forms of the reciprocal, reciprocal square root and logarithm, and the multiply of the
// lighting function, from the plain opcodes: a clamp into the finite range, or selects of the value that the form gives
// at its special inputs.

#include <algorithm>
#include <bit>
#include <cmath>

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

// What the output modifiers of `inst` make of a constant result: scaled by 2 to the exponent, then held in [0, 1]. The
// selects that put a form's value at its special inputs carry no modifiers, so their constants are given them here, as
// the instruction gives them to every result where the generation has it: a clamped logarithm of 0 is 0, not the
// lowest float.
template <typename Float, typename Bits>
Bits WithOutputModifiers(const McInst& inst, Bits bits) {
    const McVopInst& vop = *inst.AsVectorAlu();
    Float value = std::ldexp(std::bit_cast<Float>(bits), vop.omod);
    if (vop.clamp) {
        value = value > 0 ? std::min(value, Float{1}) : Float{0};
    }
    return std::bit_cast<Bits>(value);
}

uint32_t WithOutputModifiers(const McInst& inst, uint32_t bits) {
    return WithOutputModifiers<float>(inst, bits);
}

uint64_t WithOutputModifiers(const McInst& inst, uint64_t bits) {
    return WithOutputModifiers<double>(inst, bits);
}

// The plain result, except `atZero` where the source is a zero of either sign.
bool ExpandWithZeroResult(McInst& inst, McOp plain, uint32_t atZero) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue value = b.Emit(plain, inst.Src(0));
    CopyOutputModifiers(*b.LastVop(), inst);
    const McValue isZero = b.CompareF32(Equal, inst.Src(0), 0u);
    return Close(b, inst, b.Select(isZero, WithOutputModifiers(inst, atZero), value));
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
    const uint64_t atNegativeZero = WithOutputModifiers(inst, uint64_t{kLowestF32} << 32 | kAllOnes);
    const uint64_t atPositiveZero = WithOutputModifiers(inst, uint64_t{kMaxF32} << 32 | kAllOnes);
    const McValue negativeZero = b.TestClass(VCmpClassF64, inst.Src(0), kClassNegativeZero);
    const McValue lowAtNegative = b.Select(negativeZero, static_cast<uint32_t>(atNegativeZero), value.Lo());
    const McValue highAtNegative = b.Select(negativeZero, static_cast<uint32_t>(atNegativeZero >> 32), value.Hi());
    const McValue positiveZero = b.TestClass(VCmpClassF64, inst.Src(0), kClassPositiveZero);
    const McValue low = b.Select(positiveZero, static_cast<uint32_t>(atPositiveZero), lowAtNegative);
    const McValue high = b.Select(positiveZero, static_cast<uint32_t>(atPositiveZero >> 32), highAtNegative);
    return CloseWithMerge(b, inst, low, high);
}

// The lowest finite float where the factor is that value itself, a NaN, -infinity or a negative denormal, or where
// the exponent is a NaN, negative or zero.
bool ExpandMullitF32(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue product = b.Emit(VMulLegacyF32, inst.Src(0), inst.Src(1));
    CopyOutputModifiers(*b.LastVop(), inst);
    b.LastVop()->denormMode = inst.AsVectorAlu()->denormMode;
    const uint32_t lowest = WithOutputModifiers(inst, kLowestF32);
    const McValue factorLowest = b.CompareF32(Equal, inst.Src(1), kLowestF32);
    const McValue first = b.Select(factorLowest, lowest, product);
    const McValue factorSpecial = b.TestClass(VCmpClassF32, inst.Src(1), kClassMullitFactor);
    const McValue second = b.Select(factorSpecial, lowest, first);
    const McValue exponentSpecial = b.TestClass(VCmpClassF32, inst.Src(2), kClassMullitExponent);
    return Close(b, inst, b.Select(exponentSpecial, lowest, second));
}

}  // namespace yub::sc
