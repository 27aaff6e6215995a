// Dot products with a unit vector, with a power of two in every term, and with a fourth term that is zero.

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

// Takes the whole exponent that the instruction would end up with, its present outShift included,
// since the target's answer depends on that total and on the opcode.
bool AcceptsShift(const ScInst& inst, int exponent) {
    return inst.compiler->Target().AcceptsOutShift(exponent, inst.Opcode());
}

// The channel k in which source s reads 1.0 while it reads +0 in the other `terms`, the constants compared by number.
std::optional<int> UnitChannel(const ScVnKey& key, int s, int terms) {
    const ValueNumber zero = ConstantNumber(key, f32::kPositiveZero), one = ConstantNumber(key, f32::kOne);
    for (int k = 0; k < terms; ++k) {
        bool unit = true;
        for (int c = 0; c < terms; ++c) {
            unit &= key.SrcNumber(s, c) == (c == k ? one : zero);
        }
        if (unit) {
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace

// A sum of products with zeros is exact only where the instruction need not be.
bool ScSimplifier::Dp4UnitVector(ScVnKey& key, SimplifyState&) {
    if (IsStrict(*key.inst)) {
        return false;
    }
    for (int s : {2, 1}) {
        if (const std::optional<int> k = UnitChannel(key, s, 4)) {
            // The dot product of x with (0, 0, 1, 0) is x.z, so channel k of the other source
            // replaces it, and outShift goes along to keep the result's scale.
            ReplaceBySourceChannel(key, 3 - s, *k, key.inst->outShift);
            return Rebuilt(key);
        }
    }
    return false;
}

bool ScSimplifier::Dp3UnitVector(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    if (IsStrict(inst)) {
        return false;
    }
    const ValueNumber zero = ConstantNumber(key, f32::kPositiveZero);
    for (int s : {2, 1}) {
        for (int k = 0; k < 3; ++k) {
            const std::optional<uint32_t> value = ConstantIn(key, s, k);
            // The remainders pick the two channels other than k: for k = 1 they are 2 and 0. Both
            // must be +0, so at most one term is left.
            if (!value || key.SrcNumber(s, (k + 1) % 3) != zero || key.SrcNumber(s, (k + 2) % 3) != zero) {
                continue;
            }
            if (*value == f32::kOne) {
                ReplaceBySourceChannel(key, 3 - s, k, inst.outShift);
                return Rebuilt(key);
            }
            const std::optional<int> step = f32::IsNan(*value) ? std::nullopt : PowerOfTwoStep(*value);
            const int exponent = inst.outShift + step.value_or(0);
            // A step of 0 is no scaling and is left alone. Otherwise the factor moves into the
            // output shift: with outShift 1 and a step of 1 the new exponent is 2, which the
            // target must accept for this opcode.
            if (step && *step != 0 && AcceptsShift(inst, exponent)) {
                ReplaceBySourceChannel(key, 3 - s, k, static_cast<int16_t>(exponent));
                return Rebuilt(key);
            }
        }
    }
    return false;
}

// A factor common to every term can leave the sum: dot(x, (-2, -2, -2)) is 2 * dot(-x, (1, 1, 1)).
// The size goes to outShift and the sign to the other source.
bool ScSimplifier::DotScaleToOutput(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    for (int s : {1, 2}) {
        const std::optional<uint32_t> factor = key.GetReductionSrcConstant(s);
        if (!factor || f32::IsNan(*factor)) {
            continue;
        }
        const std::optional<int> step = PowerOfTwoStep(*factor & ~f32::kSignBit);
        const int exponent = inst.outShift + step.value_or(0);
        // The literal 1.0 written below has a step of 0, so this test also keeps the rule from
        // firing again on its own result.
        if (!step || *step == 0 || !AcceptsShift(inst, exponent)) {
            continue;
        }
        inst.ClearOperand(s);
        key.srcDefs.At(s) = SetSrcFloatLiteralKeyed(inst, s, LiteralVec4::InitFloats(1, 1, 1, 1));
        // Modifiers left from the old operand would otherwise apply to the new literal and turn 1
        // into -1.
        inst.SetSrcNegate(s, false);
        inst.SetSrcAbs(s, false);
        inst.outShift = static_cast<int16_t>(exponent);
        if (*factor & f32::kSignBit) {
            // Toggled, not set, because the other source may already be negated: a factor of -2
            // against -x leaves plain x.
            inst.SetSrcNegate(3 - s, !inst.SrcNegate(3 - s));
        }
        return Rebuilt(key);
    }
    return false;
}

bool ScSimplifier::Dp4ToDp3(ScVnKey& key, SimplifyState&) {
    const ValueNumber zero = ConstantNumber(key, f32::kPositiveZero);
    // A +0 in w of either source is enough, since the fourth product then has a zero factor; (a,
    // b, c, 0) leaves the three terms with a, b and c.
    if (key.SrcNumber(1, kChannelW) != zero && key.SrcNumber(2, kChannelW) != zero) {
        return false;
    }
    key.inst->SetOpcode(IrOp::Dot3LegacyF32);
    return Rebuilt(key);
}

}  // namespace yub::sc
