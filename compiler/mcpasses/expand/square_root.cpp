// The IEEE square roots from the hardware reciprocal square root, refined by fused multiply-adds. Inputs below a
// threshold are scaled up by an exact power of two first and the root scaled back, so that the estimate stays in the
// normal range; +0, -0 and +infinity pass through as they are.

#include <array>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;
using enum DenormMode;

// By the float mode of the square root: the mode of the modifier copy and the first scaling, and of the last scaling.
constexpr std::array<DenormMode, 10> kScaleUpMode = {Unset, FlushInput, AllowInput, FlushInput, AllowInput,
                                                     Any,   Any,        Any,        FlushInput, AllowInput};
constexpr std::array<DenormMode, 10> kScaleBackMode = {Unset,      FlushOutputOnly, FlushOutputOnly, AllowBoth,
                                                       AllowBoth,  AllowInput,      FlushOutputOnly, AllowBoth,
                                                       AllowInput, AllowInput};

// The threshold test needs no denormal mode: a denormal input and the zero it may be flushed to
// both lie below the threshold, so either way the answer is the same.
constexpr DenormMode kThresholdMode = Any;
// The residuals can be far smaller than the value under the root. The smallest f32 denormal,
// 2^-149, scales to 2^-117, and a residual some 2^-24 of that is itself denormal; flushed, it
// would lose the last correction.
constexpr DenormMode kRefineMode = AllowBoth;

// -0, +0 and +infinity for v_cmp_class.
constexpr uint32_t kPassThroughClasses = 0x260;

struct SqrtModes {
    DenormMode scaleUp;
    DenormMode scaleBack;
};

SqrtModes ModesOf(const McInst& inst) {
    const auto mode = static_cast<size_t>(inst.AsVectorAlu()->denormMode);
    // Only the size of the first table is checked, so both must keep the same length. A mode past
    // their end gives Unset, which leaves the scalings without a mode from here.
    return mode < kScaleUpMode.size() ? SqrtModes{kScaleUpMode[mode], kScaleBackMode[mode]} : SqrtModes{Unset, Unset};
}

// Acts on the instruction emitted last, so it has to follow the scaling directly.
void SetModeIfKnown(McBuilder& b, DenormMode mode) {
    if (mode != Unset) {
        SetLastMode(b, mode);
    }
}

McValue Operand(McBuilder& b, const McInst& inst, DenormMode mode) {
    const McValue source = inst.Src(0);
    if (!source.HasModifiers()) {
        return source;
    }
    return ApplyModifiers(b, source, mode);
}

// The result with the clamp and the output scale of the square root, which no instruction of the sequence carries: a
// product with 1 that takes them, where the square root has them.
McValue WithOutputModifiers(McBuilder& b, const McInst& inst, const McValue& result) {
    const McVopInst& root = *inst.AsVectorAlu();
    if (!root.HasOutputModifiers()) {
        return result;
    }
    // The product must be the last instruction emitted, since the clamp and output scale are put
    // on it through LastVop.
    const McValue modified = result.size == 8 ? b.MulF64(result, 1.0) : b.MulF32(result, 1.0f);
    b.LastVop()->clamp = root.clamp;
    b.LastVop()->omod = root.omod;
    return modified;
}

}  // namespace

// For x = 2^-100 the scaled value is 2^-68, its root 2^-34, and the scaling by 2^-16 gives 2^-50.
// Negative inputs also count as tiny, but their estimate is a NaN, which the later steps carry
// through.
bool ExpandSqrtIeeeF32(McExpandVisitor&, McInst& inst) {
    constexpr uint32_t kThreshold = 0x0f800000;  // 2^-96
    const SqrtModes modes = ModesOf(inst);
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = Operand(b, inst, modes.scaleUp);
    const McValue threshold = b.Move(kThreshold);
    const McValue tiny = b.CompareF32(Less, x, threshold);
    SetLastMode(b, kThresholdMode);
    // The exponent has to be even, so that half of it, negated, undoes the scaling exactly on the
    // root.
    const McValue upExponent = b.Select(tiny, 32u, 0u);
    const McValue scaled = b.Emit(VLdexpF32, x, upExponent);
    SetModeIfKnown(b, modes.scaleUp);
    const McValue estimate = b.Emit(VRsqF32, scaled);
    // The argument is emitted before the body runs, so the mode lands on that very instruction.
    const auto refine = [&](const McValue& value) {
        SetLastMode(b, kRefineMode);
        return value;
    };
    const McValue root = refine(b.MulF32(scaled, estimate));
    const McValue halfEstimate = refine(b.MulF32(0.5f, estimate));
    // Half the estimate times the root should be 0.5; what is missing corrects both of them.
    const McValue error = refine(b.FmaF32(halfEstimate.Neg(), root, 0.5f));
    const McValue root1 = refine(b.FmaF32(root, error, root));
    // Fused, so the square is not rounded before the subtraction. With a scaled value of 4 and
    // root1 = 2.001 the rest is -0.004001; times about 0.25 it brings the root to about
    // 1.99999975.
    const McValue rest = refine(b.FmaF32(root1.Neg(), root1, scaled));
    const McValue halfEstimate1 = refine(b.FmaF32(halfEstimate, error, halfEstimate));
    const McValue root2 = refine(b.FmaF32(rest, halfEstimate1, root1));
    // Zero and infinity turn into NaN in the refinement, as 0 times infinity, so the scaled value
    // is taken instead; scaling leaves these inputs unchanged. Testing it rather than x also
    // catches denormals flushed to zero by the scaling.
    const McValue passThrough = b.TestClass(VCmpClassF32, scaled, kPassThroughClasses);
    const McValue downExponent = b.Select(tiny, static_cast<uint32_t>(-16), 0u);
    const McValue unscaled = b.Emit(VLdexpF32, root2, downExponent);
    SetModeIfKnown(b, modes.scaleBack);
    // The modifiers come after the select so that passed-through values get them too: a clamped
    // root of +infinity is 1.
    return Close(b, inst, WithOutputModifiers(b, inst, b.Select(passThrough, scaled, unscaled)));
}

bool ExpandSqrtIeeeF64(McExpandVisitor&, McInst& inst) {
    constexpr uint64_t kThreshold = 0x1000000000000000;  // 2^-767
    const SqrtModes modes = ModesOf(inst);
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = Operand(b, inst, modes.scaleUp);
    const McValue threshold = b.Emit(VMovB64, McValue::Imm64(kThreshold));
    const McValue tiny = b.CompareF64(Less, x, threshold);
    SetLastMode(b, kThresholdMode);
    // 256 and -128 lie outside the inline integer constants, -16 to 64, unlike the exponents of
    // the f32 form, so each gets its own move.
    const McValue upStep = b.Move(256u);
    const McValue upExponent = b.Select(tiny, upStep, 0u);
    const McValue scaled = b.Emit(VLdexpF64, x, upExponent);
    SetModeIfKnown(b, modes.scaleUp);
    const auto refine = [&](const McValue& value) {
        SetLastMode(b, kRefineMode);
        return value;
    };
    const McValue estimate = refine(b.Emit(VRsqF64, scaled));
    const McValue root = refine(b.MulF64(scaled, estimate));
    const McValue halfEstimate = refine(b.MulF64(0.5, estimate));
    const McValue error = refine(b.FmaF64(halfEstimate.Neg(), root, 0.5));
    const McValue root1 = refine(b.FmaF64(root, error, root));
    const McValue rest1 = refine(b.FmaF64(root1.Neg(), root1, scaled));
    const McValue halfEstimate1 = refine(b.FmaF64(halfEstimate, error, halfEstimate));
    const McValue root2 = refine(b.FmaF64(rest1, halfEstimate1, root1));
    const McValue rest2 = refine(b.FmaF64(root2.Neg(), root2, scaled));
    // A second residual step for the longer mantissa. It reuses halfEstimate1, since the factor of
    // so small a correction need not be exact.
    const McValue root3 = refine(b.FmaF64(rest2, halfEstimate1, root2));
    const McValue downStep = b.Move(static_cast<uint32_t>(-128));
    const McValue downExponent = b.Select(tiny, downStep, 0u);
    const McValue passThrough = b.TestClass(VCmpClassF64, scaled, kPassThroughClasses);
    const McValue unscaled = b.Emit(VLdexpF64, root3, downExponent);
    SetModeIfKnown(b, modes.scaleBack);
    const McValue low = b.Select(passThrough, scaled.Lo(), unscaled.Lo());
    const McValue high = b.Select(passThrough, scaled.Hi(), unscaled.Hi());
    if (inst.AsVectorAlu()->HasOutputModifiers()) {
        // The product needs the whole 64-bit value, so the halves are merged before it.
        return Close(b, inst, WithOutputModifiers(b, inst, b.MergeTo(McDst::Vector(8), {low, high})));
    }
    return CloseWithMerge(b, inst, low, high);
}

}  // namespace yub::sc
