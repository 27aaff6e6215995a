// Float multiplies and multiply-adds: factors of 1, -1 and 0, power-of-two factors into the output scale, a zero
// addend, and a product of constants that a literal of the program already holds.

#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

// The legacy opcodes give +0 for a zero factor even against an infinity, where IEEE arithmetic
// gives NaN; MulByZeroChannel and MadConstantProduct branch on this.
bool IsLegacy(const ScInst& inst) {
    return inst.Is(IrOp::MulLegacyF32, IrOp::MadLegacyF32);
}

// Both encodings are tried because constants are matched by their bits, and 0x80000000 (-0.0) is
// not 0x00000000.
bool IsZeroIn(const ScVnKey& key, int index, int c) {
    return HoldsIn(key, index, c, f32::kPositiveZero) || HoldsIn(key, index, c, f32::kNegativeZero);
}

// One sign of zero has to hold in all the channels. A source with +0.0 in x and -0.0 in y fails
// here and is left to the channel rules, which test each channel by itself.
bool IsZeroEverywhere(const ScVnKey& key, int index) {
    return HoldsEverywhere(key, index, f32::kPositiveZero) || HoldsEverywhere(key, index, f32::kNegativeZero);
}

// The multiply-adds flush denormals whatever the float mode says.
bool KeepsExactly(const ScVnKey& key, int index) {
    return KeepsConstantsExactly(key, index, key.inst->Is(IrOp::MadLegacyF32, IrOp::MadF32));
}

// A multiply-add flushes its denormal operands and results whatever the float mode says, and the add that a rule puts
// in its place keeps them where the compile does. A strict instruction keeps what it computes exactly.
bool FlushesUnlikeItsReplacement(const ScInst& mad) {
    return KeepsF32Denormals(*mad.compiler) && IsStrict(mad);
}

// The factor that is 1.0 or -1.0 everywhere: 1.0 on either source first.
std::optional<std::pair<int, bool>> UnitFactor(const ScVnKey& key) {
    for (uint32_t unit : {f32::kOne, f32::kMinusOne}) {
        for (int s : {1, 2}) {
            if (HoldsEverywhere(key, s, unit)) {
                // The pair is the index of the unit factor and whether it is -1.0. Callers find
                // the other factor as 3 minus the index, which maps 1 to 2 and 2 to 1.
                return std::pair{s, unit == f32::kMinusOne};
            }
        }
    }
    return std::nullopt;
}

struct ScaledFactor {
    int kept;  // The other source.
    // The complete output scale, with the instruction's own outShift already added, so it is
    // assigned and never added again.
    int16_t exponent;
    bool negative;
};

// A factor whose magnitude moves into the output scale: the same constant in every written channel, or in one.
std::optional<ScaledFactor> PowerOfTwoFactor(const ScVnKey& key, std::optional<int> channel) {
    const ScInst& inst = *key.inst;
    // With the machine back end a strict instruction keeps its multiply; without it strictness
    // does not stop this rule.
    if (inst.compiler->UsesMachineBackEnd() && IsStrict(inst)) {
        return std::nullopt;
    }
    for (int s : {1, 2}) {
        const std::optional<uint32_t> bits = channel ? ConstantIn(key, s, *channel) : key.GetSrcUniformConstant(s);
        if (!bits || f32::IsNan(*bits)) {
            continue;
        }
        // The sign is masked off so that -4.0 is judged as 4.0; it travels in `negative` instead.
        // On an instruction whose outShift is already 1, a step of 2 asks the target for a scale
        // of 3.
        const std::optional<int> step = PowerOfTwoStep(*bits & ~f32::kSignBit);
        const int exponent = inst.outShift + step.value_or(0);
        // The target has to accept the sum, not the step alone. If it refuses, the loop still
        // tries the other source.
        if (step && inst.compiler->Target().AcceptsOutShift(exponent, inst.Opcode())) {
            return ScaledFactor{3 - s, static_cast<int16_t>(exponent), (*bits & f32::kSignBit) != 0};
        }
    }
    return std::nullopt;
}

// Turns the product into a scaled move of the kept factor. Both refusals come before any change to
// the instruction, so a false result leaves it as it was passed in.
bool MoveScaled(ScVnKey& key, const ScaledFactor& factor) {
    if (!KeepsExactly(key, factor.kept)) {
        return false;
    }
    // Read before the replacement, which moves the kept factor to source 1. Two negations cancel:
    // a negated x times -4.0 becomes a plain x with the larger scale.
    const bool negate = key.inst->SrcNegate(factor.kept) != factor.negative;
    if (factor.exponent != 0) {
        // The factor can cancel the scale already there, as 0.5 does on an instruction with an
        // outShift of 1. What is left is an unscaled copy, so the old outShift has to be cleared.
        ScSimplifier::ReplaceBySourceScaled(key, factor.kept, factor.exponent);
    } else if (ScSimplifier::ForwardSource(key, factor.kept)) {
        key.inst->outShift = 0;
    } else {
        return false;
    }
    key.inst->SetSrcNegate(1, negate);
    return Rebuilt(key);
}

// The literal is all zero bits, so the move delivers +0 whichever zero the factor held.
bool MoveZero(ScVnKey& key) {
    return ScSimplifier::MoveLiteral(key, LiteralVec4::Splat(0)) && Rebuilt(key);
}

// Expects a multiply-add: whatever is not MadF32 gets the legacy product, so that a legacy zero
// factor goes on giving +0 once the addend is gone.
IrOp MultiplyOf(const ScInst& mad) {
    return mad.Is(IrOp::MadF32) ? IrOp::MulF32 : IrOp::MulLegacyF32;
}

}  // namespace

bool ScSimplifier::MulByZero(ScVnKey& key, SimplifyState&) {
    return (IsZeroEverywhere(key, 1) || IsZeroEverywhere(key, 2)) && MoveZero(key);
}

// The instruction becomes a copy of the other factor, negated for -1.0. KeepsExactly is asked
// about that factor first, since a copy passes it on without the multiply. ForwardSource may still
// refuse for precision, and it does so before changing anything.
bool ScSimplifier::MulByOne(ScVnKey& key, SimplifyState&) {
    const auto unit = UnitFactor(key);
    if (!unit || !KeepsExactly(key, 3 - unit->first)) {
        return false;
    }
    const int kept = 3 - unit->first;
    const bool negate = key.inst->SrcNegate(kept) != unit->second;
    if (!ForwardSource(key, kept)) {
        return false;
    }
    key.inst->SetSrcNegate(1, negate);
    return Rebuilt(key);
}

bool ScSimplifier::MulByPowerOfTwo(ScVnKey& key, SimplifyState&) {
    const std::optional<ScaledFactor> factor = PowerOfTwoFactor(key, std::nullopt);
    return factor && MoveScaled(key, *factor);
}

// In splitting mode channel c becomes an instruction of its own that moves zero. Otherwise the
// multiply stays and only the channel's value number is recorded: +0 for a legacy product, the
// number of the zero factor for a plain one.
bool ScSimplifier::MulByZeroChannel(ScVnKey& key, SimplifyState&, int c) {
    for (int s : {1, 2}) {
        if (!IsZeroIn(key, s, c)) {
            continue;
        }
        if (InSplittingMode(*key.inst->compiler)) {
            SplitChannel(key, c);
            return MoveZero(key);
        }
        // A legacy product of either zero is +0.
        RecordNumber(key, c, IsLegacy(*key.inst) ? ConstantNumber(key, 0) : key.SrcNumber(s, c));
        return true;
    }
    return false;
}

// Matches 1.0 only; a factor of -1.0 is not taken here, because outside splitting mode the channel
// simply receives the other source's number.
bool ScSimplifier::MulByOneChannel(ScVnKey& key, SimplifyState&, int c) {
    for (int s : {1, 2}) {
        if (!HoldsIn(key, s, c, f32::kOne)) {
            continue;
        }
        if (InSplittingMode(*key.inst->compiler)) {
            SplitChannel(key, c);
            return KeepsExactly(key, 3 - s) && ForwardSource(key, 3 - s) && Rebuilt(key);
        }
        // A constant that the multiply would not pass on exactly must not lend its number to the
        // result. The channel still counts as dealt with, only without a recorded number.
        const std::optional<uint32_t> kept = ConstantIn(key, 3 - s, c);
        if (!kept || KeepsExactly(key, 3 - s)) {
            RecordSrc(key, c, 3 - s);
        }
        return true;
    }
    return false;
}

// The output scale belongs to the whole instruction, so a single channel can use it only after
// being split off. The factor is looked up before the split, so a channel without one is not
// split.
bool ScSimplifier::MulByPowerOfTwoChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!InSplittingMode(*key.inst->compiler)) {
        return false;
    }
    const std::optional<ScaledFactor> factor = PowerOfTwoFactor(key, c);
    if (!factor) {
        return false;
    }
    SplitChannel(key, c);
    return MoveScaled(key, *factor);
}

// Leaves just the addend. KeepsExactly has to precede GuardedKeep in the chain, because the latter
// makes the change.
bool ScSimplifier::MadByZero(ScVnKey& key, SimplifyState&) {
    return (IsZeroEverywhere(key, 1) || IsZeroEverywhere(key, 2)) && KeepsExactly(key, 3) && GuardedKeep(key, 3) &&
           Rebuilt(key);
}

bool ScSimplifier::MadZeroAddend(ScVnKey& key, SimplifyState&) {
    if (!IsZeroEverywhere(key, 3)) {
        return false;
    }
    // The multiply's opcode is chosen from the instruction while it is still a multiply-add; the
    // rebuild then overwrites it.
    RebuildAsBinary(key, MultiplyOf(*key.inst), 1, 2);
    return Rebuilt(key);
}

bool ScSimplifier::MadByOne(ScVnKey& key, SimplifyState&) {
    const auto unit = UnitFactor(key);
    if (!unit || FlushesUnlikeItsReplacement(*key.inst)) {
        return false;
    }
    const int kept = 3 - unit->first;
    // The sign has to be read while the factor still has its old index. With -1.0 in source 1 and
    // a plain x in source 2, `kept` is 2 and the result is -x plus the addend: x becomes source 1
    // and the addend source 2.
    const bool negate = key.inst->SrcNegate(kept) != unit->second;
    RebuildAsBinary(key, IrOp::AddF32, kept, 3);
    key.inst->SetSrcNegate(1, negate);
    return Rebuilt(key);
}

bool ScSimplifier::MadConstantProduct(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    // The add keeps denormals that the multiply-add would flush, and a fused multiply-add rounds once.
    if (KeepsF32Denormals(*inst.compiler)) {
        return false;
    }
    const bool fused = inst.compiler->IsFlagOn(Option::UseFmaForMad);
    LiteralVec4 products;
    Swizzle read = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        const std::optional<uint32_t> x = ConstantIn(key, 1, c), y = ConstantIn(key, 2, c);
        // The multiply-add would flush a denormal factor before multiplying, so a product folded
        // from its unflushed value could differ.
        if (!x || !y || f32::IsDenormal(*x) || f32::IsDenormal(*y)) {
            return false;
        }
        // Settled before multiplying, so that a legacy zero times infinity folds to 0.0 instead of
        // NaN.
        const bool zero = IsLegacy(inst) && (f32::IsZero(*x) || f32::IsZero(*y));
        // Two 24-bit significands give at most 48 bits, which a double holds, so this product is
        // unrounded and can be compared with its float form.
        const double exact = zero ? 0.0 : double{f32::Value(*x)} * f32::Value(*y);
        const uint32_t product = f32::Bits(static_cast<float>(exact));
        // Under a fused multiply-add the product must survive as a float unchanged: 1.5 times 2.5
        // is 3.75 and passes, while 0.1f times 0.1f needs rounding and is refused.
        if (f32::IsNan(product) || f32::IsDenormal(product) || (fused && f32::Value(product) != exact)) {
            return false;
        }
        products.Set(c, product);
        read[c] = static_cast<uint8_t>(c);
    }
    // No channel is written, so there is no product to look for.
    if (read == kUnusedSwizzle) {
        return false;
    }
    bool negated = false;
    ScInst* literal = inst.Cfg()->FindLiteralInst(products, read);
    if (!literal) {
        // A literal with all the signs flipped serves as well. If 6.0 is not found but -6.0 is,
        // the add reads the literal negated. Only written channels are flipped, as the others hold
        // no product.
        for (int c : inst.writeMask.Written()) {
            products.bits[c] ^= f32::kSignBit;
        }
        negated = true;
        literal = inst.Cfg()->FindLiteralInst(products, read);
    }
    if (!literal) {
        return false;
    }
    RebuildMadAsAdd(key, literal, read, negated);
    return Rebuilt(key);
}

bool ScSimplifier::MadByZeroChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!IsZeroIn(key, 1, c) && !IsZeroIn(key, 2, c)) {
        return false;
    }
    ScInst& inst = *key.inst;
    if (InSplittingMode(*inst.compiler)) {
        // Source 0 stands for the destination. If it already has the addend's number in this
        // channel, no move is needed and the channel is dropped from the write mask.
        if (key.SrcNumber(0, c) != key.SrcNumber(3, c)) {
            SplitChannel(key, c);
            return KeepsExactly(key, 3) && ForwardSource(key, 3) && Rebuilt(key);
        }
        inst.writeMask.Skip(c);
        // The dropped channel still has to reach the readers of this instruction, so the earlier
        // destination value is attached unless a tied source carries it already.
        if (!inst.HasTiedSrc()) {
            inst.AppendSrc(inst.GetDst());
        }
        return true;
    }
    if (KeepsExactly(key, 3)) {
        RecordSrc(key, c, 3);
    }
    return true;
}

// Changing the opcode affects every channel, so this needs splitting mode, where channel c gets an
// instruction of its own.
bool ScSimplifier::MadZeroAddendChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!InSplittingMode(*key.inst->compiler) || !IsZeroIn(key, 3, c)) {
        return false;
    }
    SplitChannel(key, c);
    RebuildAsBinary(key, MultiplyOf(*key.inst), 1, 2);
    return Rebuilt(key);
}

// The counterpart of MadByOne for one channel. All refusals come before SplitChannel, so no
// channel is split in vain.
bool ScSimplifier::MadByOneChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!InSplittingMode(*key.inst->compiler) || FlushesUnlikeItsReplacement(*key.inst)) {
        return false;
    }
    for (uint32_t unit : {f32::kOne, f32::kMinusOne}) {
        for (int s : {1, 2}) {
            if (!HoldsIn(key, s, c, unit)) {
                continue;
            }
            SplitChannel(key, c);
            const int kept = 3 - s;
            const bool negate = key.inst->SrcNegate(kept) != (unit == f32::kMinusOne);
            RebuildAsBinary(key, IrOp::AddF32, kept, 3);
            key.inst->SetSrcNegate(1, negate);
            return Rebuilt(key);
        }
    }
    return false;
}

}  // namespace yub::sc
