// Division of doubles from the division steps of the machine: both operands scaled apart from the range ends, a
// reciprocal refined twice by fused multiply-adds, the quotient corrected once, the scale undone, and the special
// cases set right by the fix-up. A divisor that is a constant zero makes a product with an infinity of its sign.

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint64_t kSignF64 = uint64_t{1} << 63;
constexpr uint64_t kExponentF64 = 0x7ff0000000000000;
constexpr uint64_t kMantissaF64 = 0x000fffffffffffff;

bool IsDenormalF64(uint64_t bits) {
    return (bits & kExponentF64) == 0 && (bits & kMantissaF64) != 0;
}

}  // namespace

bool ExpandDivF64(McExpandVisitor& visitor, McInst& inst) {
    const DivExpansionPlan plan = GetDivExpansionPlan(inst);
    const int32_t prepareMode = plan.modes[0], refineMode = plan.modes[1], finishMode = plan.modes[2];
    const bool flushesConstant = prepareMode == static_cast<int32_t>(DenormMode::FlushInput);
    const McVopInst& division = *inst.AsVectorAlu();
    McBuilder b = McBuilder::Before(&inst);

    McValue denominator = inst.Src(1);
    McValue infiniteReciprocal;
    if (denominator.IsImmediate()) {
        uint64_t bits = denominator.bits;
        if (flushesConstant && IsDenormalF64(bits)) {
            bits &= kSignF64;
        }
        if ((bits & ~kSignF64) == 0) {
            infiniteReciprocal = b.Emit(VMovB64, McValue::Imm64((bits & kSignF64) | kExponentF64));
        } else {
            denominator = b.Emit(VMovB64, McValue::Imm64(bits));
        }
    } else if (denominator.HasModifiers()) {
        denominator = ApplyModifiers(b, denominator, DenormMode::Unset);
        SetLastMode(b, prepareMode);
    }

    McValue numerator = inst.Src(0);
    if (numerator.IsImmediate()) {
        numerator = b.Emit(VMovB64, McValue::Imm64(numerator.bits));
    } else if (numerator.HasModifiers()) {
        numerator = ApplyModifiers(b, numerator, DenormMode::Unset);
        SetLastMode(b, prepareMode);
    }

    if (infiniteReciprocal) {
        McInst* product = b.EmitInto(inst.GetDst(), VMulF64, {inst.Src(0), infiniteReciprocal});
        product->AsVectorAlu()->clamp = division.clamp;
        product->AsVectorAlu()->omod = division.omod;
        product->AsVectorAlu()->denormMode = division.denormMode;
        return CloseWith(inst, *product);
    }

    const McValue scaledDenominator = b.EmitTo(McDst::Vector(8), VDivScaleF64, denominator, denominator, numerator);
    SetLastMode(b, prepareMode);
    McInst* numeratorScale =
        b.EmitInst(VDivScaleF64, {McDst::Vector(8), McDst::LaneMask()}, {numerator, denominator, numerator});
    SetLastMode(b, prepareMode);
    const McValue scaledNumerator = numeratorScale->GetDst(0);
    McValue scaledApart = numeratorScale->GetDst(1);
    if (visitor.hwInfo.NeedsDivScaleMaskFixup()) {
        // Where the scale step leaves the flag unreliable, it is whether the two operands were scaled unlike.
        const McValue denominatorKept = b.CompareI32(Equal, denominator.Hi(), scaledDenominator.Hi());
        const McValue numeratorKept = b.CompareI32(Equal, numerator.Hi(), scaledNumerator.Hi());
        scaledApart = b.MaskXor(denominatorKept, numeratorKept);
    }
    const auto refine = [&](const McValue& value) {
        SetLastMode(b, refineMode);
        return value;
    };
    const McValue estimate = refine(b.Emit(VRcpF64, scaledDenominator));
    const McValue error = refine(b.FmaF64(scaledDenominator.Neg(), estimate, 1.0));
    const McValue reciprocal = refine(b.FmaF64(estimate, error, estimate));
    const McValue error1 = refine(b.FmaF64(scaledDenominator.Neg(), reciprocal, 1.0));
    const McValue reciprocal1 = refine(b.FmaF64(reciprocal, error1, reciprocal));
    const McValue quotient = refine(b.MulF64(scaledNumerator, reciprocal1));
    const McValue rest = refine(b.FmaF64(scaledDenominator.Neg(), quotient, scaledNumerator));
    const McValue corrected = b.Emit(VDivFmasF64, rest, reciprocal1, quotient, scaledApart);
    SetLastMode(b, finishMode);
    McInst* fixup = b.EmitInto(inst.GetDst(), VDivFixupF64, {corrected, denominator, numerator});
    fixup->AsVectorAlu()->clamp = division.clamp;
    fixup->AsVectorAlu()->omod = division.omod;
    SetLastMode(b, finishMode);
    return CloseWith(inst, *fixup);
}

}  // namespace yub::sc
