#include "compiler/simplify/rules/rule_support.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc::rules {

bool IsStrict(const ScInst& inst) {
    return inst.compiler->RequiresIeeeFor(inst);
}

bool InSplittingMode(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::SplitIntoScalars) || compiler.IsFlagOn(Option::PresplitForScheduler);
}

bool WithinRewriteLimit(const ScInst& inst) {
    return inst.Cfg()->rewriteCount < inst.compiler->Limits().rewrites;
}

ValueNumber ConstantNumber(const ScVnKey& key, uint32_t bits) {
    return key.Tables().NumberOf(bits);
}

bool HoldsEverywhere(const ScVnKey& key, int index, uint32_t bits) {
    return key.SrcEqualsNumber(ConstantNumber(key, bits), index);
}

std::optional<uint32_t> ConstantIn(const ScVnKey& key, int index, int c) {
    return key.Tables().BitsOf(key.SrcNumber(index, c));
}

bool HoldsIn(const ScVnKey& key, int index, int c, uint32_t bits) {
    return ConstantIn(key, index, c) == bits;
}

namespace {

bool SameModifiers(const ScInst& inst, int a, int b, bool negated) {
    return (inst.SrcNegate(a) != inst.SrcNegate(b)) == negated && inst.SrcAbs(a) == inst.SrcAbs(b);
}

}  // namespace

bool SameOperands(const ScVnKey& key, int a, int b) {
    return key.SrcsSame(a, b) && SameModifiers(*key.inst, a, b, false);
}

bool SameOperandsIn(const ScVnKey& key, int c, int a, int b) {
    return key.SrcsSameChannel(c, a, b) && SameModifiers(*key.inst, a, b, false);
}

bool NegatedOperands(const ScVnKey& key, int a, int b) {
    return key.SrcsSame(a, b) && SameModifiers(*key.inst, a, b, true);
}

bool NegatedOperandsIn(const ScVnKey& key, int c, int a, int b) {
    return key.SrcsSameChannel(c, a, b) && SameModifiers(*key.inst, a, b, true);
}

void RecordNumber(ScVnKey& key, int c, ValueNumber number) {
    key.constants[c] = key.Tables().FindVnValueById(number);
}

void RecordSrc(ScVnKey& key, int c, int index) {
    if (key.inst->SrcHasNoModifiers(index)) {
        RecordNumber(key, c, key.SrcNumber(index, c));
    }
}

void PlainKeep(ScVnKey& key, int index) {
    if (ScSimplifier::DstEqualsSrc(key, index)) {
        ScSimplifier::MakePassThrough(key, index);
    } else {
        ReplaceBySource(key, index);
    }
}

bool GuardedKeep(ScVnKey& key, int index) {
    if (ScSimplifier::DstEqualsSrc(key, index)) {
        ScSimplifier::MakePassThrough(key, index);
        return true;
    }
    return ScSimplifier::ForwardSource(key, index);
}

bool Rebuilt(ScVnKey& key) {
    key.Recompute();
    return true;
}

}  // namespace yub::sc::rules

namespace yub::sc::rules {

bool KeepsConstantsExactly(const ScVnKey& key, int index, bool operationFlushes) {
    const bool flushes = operationFlushes || !KeepsF32Denormals(*key.inst->compiler);
    for (int c : key.inst->writeMask.Written()) {
        const std::optional<uint32_t> bits = ConstantIn(key, index, c);
        if (bits && ((flushes && f32::IsDenormal(*bits)) || (f32::IsNan(*bits) && !(*bits & f32::kQuietBit)))) {
            return false;
        }
    }
    return true;
}

std::optional<int> PowerOfTwoStep(uint32_t magnitude) {
    constexpr float kPowersOfTwo[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    const float value = f32::Value(magnitude);
    for (int i = 0; i < std::ssize(kPowersOfTwo); ++i) {
        if (value == kPowersOfTwo[i]) {
            return i - 3;
        }
    }
    return std::nullopt;
}

}  // namespace yub::sc::rules
