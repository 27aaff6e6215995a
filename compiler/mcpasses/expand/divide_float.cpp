// The f32 and f16 divisions, before the later passes see them. Each form delivers what its opcode promises: a product
// with the reciprocal, one that gives 0 for a zero divisor, one whose reciprocal stays finite, a correctly rounded
// quotient through the division steps of the machine, or, where the float mode allows it, a reciprocal of a divisor
// scaled into range. The expansions switch no modes; each instruction records the denormal handling it needs.

#include <bit>
#include <cmath>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kSignF32 = 0x80000000;
constexpr uint32_t kOneF32 = 0x3f800000;
constexpr uint32_t kInfinityF32 = 0x7f800000;
constexpr uint32_t kQuietNanF32 = 0x7fc00000;
constexpr uint32_t kLowestF32 = 0xff7fffff;
constexpr uint32_t kMaxF32 = 0x7f7fffff;
constexpr uint32_t kTwoTo96F32 = 0x6f800000;
constexpr uint32_t kTwoToMinus32F32 = 0x2f800000;
constexpr uint16_t kSignF16 = 0x8000;
constexpr uint16_t kInfinityF16 = 0x7c00;

bool IsZeroF32(uint32_t bits) {
    return (bits & ~kSignF32) == 0;
}

bool IsDenormalF32(uint32_t bits) {
    return (bits & kInfinityF32) == 0 && !IsZeroF32(bits);
}

bool IsUnitF32(uint32_t bits) {
    return (bits & ~kSignF32) == kOneF32;
}

// The sign of a constant source once its modifiers are applied.
bool IsNegativeF32(const McValue& constant) {
    const bool storedNegative = (constant.bits & kSignF32) != 0;
    return (storedNegative && !constant.abs) != constant.negate;
}

// Flushing the inputs is what these modes ask, or allow.
bool FlushesInputs(DenormMode mode) {
    using enum DenormMode;
    return mode == FlushBoth || mode == FlushInputOnly || mode == FlushInput || mode == Any || mode == FlushOutput ||
           mode == AllowOutput;
}

// The modes whose result side and input side are both open to a scaled reciprocal.
bool AllowsScaledReciprocal(DenormMode mode) {
    using enum DenormMode;
    return mode == FlushBoth || mode == Any || mode == FlushOutput || mode == FlushInput;
}

McVopInst& Vop(McInst& inst) {
    return *inst.AsVectorAlu();
}

void TakeOutputModifiers(McVopInst& to, const McVopInst& from) {
    to.clamp = from.clamp;
    to.omod = from.omod;
}

// The division becomes the product of its numerator and `factor`.
bool RewriteAsProduct(McInst& inst, McOp product, const McValue& factor) {
    inst.SetOpcode(product);
    inst.AssignSrc(1, factor);
    return false;
}

// A constant for source 1 that keeps the modifiers which that source had.
McValue WithModifiersOf(const McValue& source, uint32_t constant) {
    McValue value(constant);
    value.negate = source.negate;
    value.abs = source.abs;
    return value;
}

// The forms that multiply by a reciprocal, by a constant divisor.
bool ExpandDivF32ByConstImpl(McInst& inst, uint32_t divisor) {
    const McValue divisorSource = inst.Src(1);
    const uint32_t sign = divisor & kSignF32;
    const bool clampsReciprocal = inst.Is(VDivClampF32);
    const auto product = [&](uint32_t factor) {
        return RewriteAsProduct(inst, VMulF32, WithModifiersOf(divisorSource, factor));
    };
    // The clamped form multiplies by its reciprocal held inside the finite range, with the multiply that gives 0 for a
    // zero numerator, as it does by a register: an infinite reciprocal is the largest float of its sign. Clamping the
    // product instead would give that float for every non-zero numerator, and lose the numerator's modifiers.
    const auto clampedProduct = [&](uint32_t factor) {
        return RewriteAsProduct(inst, VMulLegacyF32, WithModifiersOf(divisorSource, factor));
    };
    // A denormal divisor that the mode flushes divides as a zero would, not as its reciprocal, a normal number.
    if (IsZeroF32(divisor) || (IsDenormalF32(divisor) && FlushesInputs(Vop(inst).denormMode))) {
        if (inst.Is(VDivFfF32)) {
            return product(sign);
        }
        return clampsReciprocal ? clampedProduct(sign | kMaxF32) : product(sign | kInfinityF32);
    }
    if ((divisor & ~kSignF32) == kInfinityF32) {
        return clampsReciprocal ? clampedProduct(sign) : product(sign);
    }
    if ((divisor & kInfinityF32) == kInfinityF32) {
        return product(kQuietNanF32);
    }
    const auto reciprocal = static_cast<float>(1.0 / static_cast<double>(std::bit_cast<float>(divisor)));
    if (clampsReciprocal && std::isinf(reciprocal)) {
        return clampedProduct(sign | kMaxF32);
    }
    if (reciprocal != 1.0f) {
        return product(std::bit_cast<uint32_t>(reciprocal));
    }
    // A division by one: the numerator itself, held in [0, 1] when the division clamps.
    McBuilder b = McBuilder::Before(&inst);
    const McVopInst& division = Vop(inst);
    McInst* closing = division.clamp ? b.EmitInto(inst.GetDst(), VMed3F32, {inst.Src(0), 1.0f, 0.0f})
                                     : b.EmitInto(inst.GetDst(), VMovB32, {inst.Src(0)});
    Vop(*closing).omod = division.omod;
    return CloseWith(inst, *closing);
}

// x times the reciprocal of the divisor, held as the opcode asks.
bool ExpandByReciprocal(McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue divisor = inst.Src(1);
    McValue reciprocal = b.RcpF32(divisor);
    McVopInst* estimate = b.LastVop();
    if (inst.Is(VDivClampF32)) {
        const McValue lowest = b.Move(kLowestF32);
        reciprocal = b.Emit(VMed3F32, reciprocal, lowest, lowest.Neg());
    } else if (inst.Is(VDivFfF32)) {
        const McValue nonZero = b.CompareF32(NotEqual, 0u, divisor);
        reciprocal = b.Select(nonZero, reciprocal, 0u);
    }
    const McValue numerator = inst.Src(0);
    if (numerator.IsImmediate() && IsUnitF32(static_cast<uint32_t>(numerator.bits))) {
        // Plus or minus the reciprocal itself.
        TakeOutputModifiers(*estimate, Vop(inst));
        estimate->SetSrcNegated(0, IsNegativeF32(numerator) != estimate->SrcNegated(0));
        return CloseWith(inst, *reciprocal.Def(), false);
    }
    return RewriteAsProduct(inst, inst.Is(VDivClampF32) ? VMulLegacyF32 : VMulF32, reciprocal);
}

// The divisor is scaled by 2^-32 where it is beyond 2^96, so that its reciprocal stays a normal number, and the
// quotient scaled back.
bool ExpandScaledReciprocal(McInst& inst) {
    constexpr DenormMode kMode = DenormMode::FlushBoth;
    McBuilder b = McBuilder::Before(&inst);
    const McValue divisor = inst.Src(1);
    bool withinRange = false;
    McValue magnitude = divisor.Abs();
    if (divisor.IsImmediate()) {
        const float value = std::fabs(std::bit_cast<float>(static_cast<uint32_t>(divisor.bits)));
        withinRange = value <= std::bit_cast<float>(kTwoTo96F32);
        magnitude = McValue(std::bit_cast<uint32_t>(value));
    }
    const McValue huge = b.CompareF32(Greater, magnitude, kTwoTo96F32);
    SetLastMode(b, kMode);
    const McValue scale = b.Select(huge, kTwoToMinus32F32, kOneF32);
    const McValue scaledDivisor = b.MulF32(divisor, scale);
    SetLastMode(b, kMode);
    McValue quotient = b.RcpF32(scaledDivisor);

    const McValue numerator = inst.Src(0);
    bool negative = false;
    if (numerator.IsImmediate() && IsUnitF32(static_cast<uint32_t>(numerator.bits))) {
        negative = IsNegativeF32(numerator);
    } else {
        quotient = b.MulF32(quotient, numerator);
        SetLastMode(b, kMode);
    }
    if (!withinRange) {
        quotient = b.MulF32(quotient, scale);
        SetLastMode(b, kMode);
    }
    McVopInst& closing = *b.LastVop();
    if (negative) {
        closing.SetSrcNegated(0, !closing.SrcNegated(0));
    }
    TakeOutputModifiers(closing, Vop(inst));
    closing.SetDstOperand(0, inst.GetDst());
    return CloseWith(inst, closing);
}

// A correctly rounded quotient through the division steps; the relaxed form leaves out the refinements.
bool ExpandIeeeSteps(McInst& inst, bool refine) {
    const DivExpansionPlan plan = GetDivExpansionPlan(inst);
    const int32_t prepareMode = plan.modes[0], refineMode = plan.modes[1], finishMode = plan.modes[2];
    McBuilder b = McBuilder::Before(&inst);

    McValue denominator = inst.Src(1);
    if (denominator.IsImmediate()) {
        uint32_t bits = static_cast<uint32_t>(denominator.bits);
        if (FlushesInputs(static_cast<DenormMode>(prepareMode)) && IsDenormalF32(bits)) {
            bits &= kSignF32;
        }
        if (IsZeroF32(bits)) {
            const McValue infinity = b.Move((bits & kSignF32) | kInfinityF32);
            return RewriteAsProduct(inst, VMulF32, infinity);
        }
        denominator = b.Move(denominator);
    } else if (denominator.HasModifiers()) {
        denominator = ApplyModifiers(b, denominator, DenormMode::Unset);
        SetLastMode(b, prepareMode);
    }
    McValue numerator = inst.Src(0);
    if (numerator.HasModifiers()) {
        numerator = ApplyModifiers(b, numerator, DenormMode::Unset);
        SetLastMode(b, prepareMode);
    }

    const McValue scaledDenominator = b.EmitTo(McDst::Vector(4), VDivScaleF32, denominator, denominator, numerator);
    SetLastMode(b, prepareMode);
    // The mask that the fused step reads is a lane mask of this division's own: one fixed number would be shared with
    // every other division and with whatever mask took that number first.
    McInst* numeratorScale =
        b.EmitInst(VDivScaleF32, {McDst::Vector(4), McDst::LaneMask()}, {numerator, denominator, numerator});
    SetLastMode(b, prepareMode);
    const McValue scaledNumerator = numeratorScale->GetDst(0);
    const McValue scaledApart = numeratorScale->GetDst(1);
    const auto refined = [&](const McValue& value) {
        SetLastMode(b, refineMode);
        return value;
    };
    McValue reciprocal = b.RcpF32(scaledDenominator);
    McValue corrected;
    if (refine) {
        const McValue error = refined(b.FmaF32(scaledDenominator.Neg(), reciprocal, 1.0f));
        reciprocal = refined(b.FmaF32(error, reciprocal, reciprocal));
        const McValue quotient = refined(b.MulF32(scaledNumerator, reciprocal));
        const McValue rest = refined(b.FmaF32(scaledDenominator.Neg(), quotient, scaledNumerator));
        const McValue quotient1 = refined(b.FmaF32(rest, reciprocal, quotient));
        const McValue rest1 = refined(b.FmaF32(scaledDenominator.Neg(), quotient1, scaledNumerator));
        corrected = b.Emit(VDivFmasF32, rest1, reciprocal, quotient1, scaledApart);
    } else {
        const McValue quotient = refined(b.MulF32(scaledNumerator, reciprocal));
        corrected = b.Emit(VDivFmasF32, 0.0f, 0.0f, quotient, scaledApart);
    }
    SetLastMode(b, finishMode);
    McInst* fixup = b.EmitInto(inst.GetDst(), VDivFixupF32, {corrected, denominator, numerator});
    TakeOutputModifiers(Vop(*fixup), Vop(inst));
    SetLastMode(b, finishMode);
    return CloseWith(inst, *fixup);
}

}  // namespace

bool ExpandDivF32ByConst(McExpandVisitor&, McInst& inst, uint32_t divisor) {
    return ExpandDivF32ByConstImpl(inst, divisor);
}

bool ExpandDivF32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.Is(VDivIeeeF32)) {
        return ExpandIeeeSteps(inst, true);
    }
    if (inst.Is(VDivRelaxedF32)) {
        return AllowsScaledReciprocal(Vop(inst).denormMode) ? ExpandScaledReciprocal(inst)
                                                            : ExpandIeeeSteps(inst, false);
    }
    if (inst.SrcIsImm(1)) {
        return ExpandDivF32ByConst(visitor, inst, inst.SrcImm(1));
    }
    return ExpandByReciprocal(inst);
}

bool ExpandDivF16(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    McValue divisor = inst.Src(1);
    if (divisor.IsImmediate()) {
        const auto half = static_cast<uint16_t>(divisor.bits);
        if ((half & ~kSignF16) == 0) {
            const McValue infinity = b.Move(uint32_t{static_cast<uint16_t>((half & kSignF16) | kInfinityF16)});
            return RewriteAsProduct(inst, VMulF16, infinity);
        }
        divisor = b.Move(uint32_t{half});
    }
    const McVopInst& division = Vop(inst);
    const McValue reciprocal = b.Emit(VRcpF16, divisor);
    b.LastVop()->halfMode = division.halfMode;
    McInst* product = b.EmitInto(inst.GetDst(), VMulF16, {inst.Src(0), reciprocal});
    TakeOutputModifiers(Vop(*product), division);
    Vop(*product).halfMode = division.halfMode;
    return CloseWith(inst, *product);
}

// In single precision, where the quotient of two halves is exact enough to round once to a half; the fix-up then
// gives the special cases.
bool ExpandDivIeeeF16(McExpandVisitor&, McInst& inst) {
    const DivExpansionPlan plan = GetDivExpansionPlan(inst);
    const McVopInst& division = Vop(inst);
    McBuilder b = McBuilder::Before(&inst);
    const McValue divisor = b.Emit(VCvtF32F16, inst.Src(1));
    SetLastMode(b, plan.modes[0]);
    const McValue numerator = b.Emit(VCvtF32F16, inst.Src(0));
    SetLastMode(b, plan.modes[0]);
    const McValue reciprocal = b.RcpF32(divisor);
    const McValue quotient = b.MulF32(numerator, reciprocal);
    SetLastMode(b, plan.modes[1]);
    const McValue rounded = b.Emit(VCvtF16F32, quotient);
    SetLastMode(b, plan.modes[2]);
    TakeOutputModifiers(*b.LastVop(), division);
    b.LastVop()->halfMode = division.halfMode;
    McInst* fixup = b.EmitInto(inst.GetDst(), VDivFixupF16, {rounded, inst.Src(1), inst.Src(0)});
    SetLastMode(b, plan.row);
    return CloseWith(inst, *fixup);
}

}  // namespace yub::sc
