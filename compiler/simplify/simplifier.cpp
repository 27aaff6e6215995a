// The simplifier's driver and its step. The driver runs the operand clean-ups, then the step until it stops asking for
// another pass, then the move and literal clean-ups. The step folds constants, asks the opcode's descriptor for its own
// rules and, when the descriptor leaves it to the step, runs the built-in rules of the float arithmetic, of minimum,
// maximum, dot products and selects, and of the conditions.
//
// Rules that are not exact under IEEE rules never fire unless the compile allows inexact float rewrites.

#include "compiler/simplify/simplifier.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

// Enough for every chain of rules that the tables hold; a rule set that always reports a change stops here.
constexpr int kMaxStepPasses = 16;

bool WithinRewriteLimit(const ScInst& inst) {
    return inst.Cfg()->rewriteCount < inst.compiler->Limits().rewrites;
}

// Every source reads one and the same component in every written channel, so the per-channel rules can add nothing.
bool SrcSwizzlesUniform(const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    for (int i : inst.OwnSrcIndices()) {
        const Swizzle swizzle = inst.GetSrcSwizzle(i);
        const int first = written.Empty() ? kSelectNone : swizzle[written.First()];
        for (int c : written) {
            if (swizzle[c] != first) {
                return false;
            }
        }
    }
    return true;
}

using ChannelRule = bool (*)(ScVnKey&, SimplifyState&, int);

// The per-channel part of a table entry: each written, unsettled channel in turn, the first rule that deals with it.
template <size_t N>
void RunChannelRules(ScVnKey& key, SimplifyState& result, const std::array<ChannelRule, N>& rules) {
    ScInst& inst = *key.inst;
    if (SrcSwizzlesUniform(inst)) {
        return;
    }
    for (int c : inst.writeMask.Written()) {
        if (!WithinRewriteLimit(inst)) {
            return;
        }
        if (!result.pending[c]) {
            continue;
        }
        for (ChannelRule rule : rules) {
            if (rule && rule(key, result, c)) {
                break;
            }
        }
    }
}

enum class TableOutcome { Tail, Stop, Done };

TableOutcome RunMultiplyRules(ScVnKey& key, SimplifyState& result, bool strict) {
    ScSimplifier::CancelSourceNegates(key);
    // Like every stage, the step does not rely on the driver having tested the option.
    const bool scales = !strict && key.inst->compiler->IsFlagOn(Option::SimplifyAlgebra);
    if ((!strict && ScSimplifier::MulByZero(key, result)) || ScSimplifier::MulByOne(key, result) ||
        (scales && ScSimplifier::MulByPowerOfTwo(key, result))) {
        return TableOutcome::Stop;
    }
    RunChannelRules<3>(key, result,
                       {strict ? nullptr : &ScSimplifier::MulByZeroChannel, &ScSimplifier::MulByOneChannel,
                        scales ? &ScSimplifier::MulByPowerOfTwoChannel : nullptr});
    return TableOutcome::Tail;
}

TableOutcome RunMadRules(ScVnKey& key, SimplifyState& result, bool strict) {
    ScSimplifier::CancelSourceNegates(key);
    if (!strict && ScSimplifier::MadByZero(key, result)) {
        return TableOutcome::Stop;
    }
    if ((!strict && ScSimplifier::MadZeroAddend(key, result)) || ScSimplifier::MadByOne(key, result) ||
        ScSimplifier::MadConstantProduct(key, result)) {
        return TableOutcome::Done;
    }
    if (strict) {
        RunChannelRules<1>(key, result, {&ScSimplifier::MadByOneChannel});
    } else {
        RunChannelRules<3>(
            key, result,
            {&ScSimplifier::MadByZeroChannel, &ScSimplifier::MadZeroAddendChannel, &ScSimplifier::MadByOneChannel});
    }
    return TableOutcome::Tail;
}

TableOutcome RunMinMaxRules(ScVnKey& key, SimplifyState& result, bool maximum) {
    if ((maximum ? ScSimplifier::MaxByRange(key, result) : ScSimplifier::MinByRange(key, result)) ||
        ScSimplifier::MinMaxSame(key, result) || ScSimplifier::MinMaxNegated(key, result, maximum)) {
        return TableOutcome::Stop;
    }
    RunChannelRules<2>(key, result,
                       {&ScSimplifier::MinMaxSameChannel,
                        maximum ? &ScSimplifier::MaxNegatedChannel : &ScSimplifier::MinNegatedChannel});
    return TableOutcome::Tail;
}

TableOutcome RunDotRules(ScVnKey& key, SimplifyState& result, bool fourChannels) {
    ScSimplifier::CancelSourceNegates(key);
    if (fourChannels ? ScSimplifier::Dp4UnitVector(key, result) : ScSimplifier::Dp3UnitVector(key, result)) {
        return TableOutcome::Stop;
    }
    if (ScSimplifier::DotScaleToOutput(key, result) || (fourChannels && ScSimplifier::Dp4ToDp3(key, result))) {
        return TableOutcome::Done;
    }
    return TableOutcome::Tail;
}

TableOutcome RunSelectRules(ScVnKey& key, SimplifyState& result) {
    if (ScSimplifier::SelectByRange(key, result, -1) || ScSimplifier::SelectSameOperands(key, result) ||
        ScSimplifier::SelectToAbs(key, result)) {
        return TableOutcome::Stop;
    }
    RunChannelRules<2>(key, result, {&ScSimplifier::SelectByRange, &ScSimplifier::SelectSameOperandsChannel});
    return TableOutcome::Tail;
}

TableOutcome RunBuiltInRules(ScVnKey& key, SimplifyState& result) {
    ScInst& inst = *key.inst;
    switch (inst.Opcode()) {
    case IrOp::MulLegacyF32: return RunMultiplyRules(key, result, false);
    case IrOp::MulF32: return RunMultiplyRules(key, result, rules::IsStrict(inst));
    case IrOp::MadLegacyF32: return RunMadRules(key, result, false);
    case IrOp::MadF32: return RunMadRules(key, result, rules::IsStrict(inst));
    case IrOp::MaxLegacyF32: return RunMinMaxRules(key, result, true);
    case IrOp::MinLegacyF32: return RunMinMaxRules(key, result, false);
    case IrOp::Dot3LegacyF32: return RunDotRules(key, result, false);
    case IrOp::Dot4LegacyF32: return RunDotRules(key, result, true);
    case IrOp::IfCompare:
        if (ScSimplifier::FoldCondByRange(key, result) || ScSimplifier::FoldCondSameOperands(key, result)) {
            return TableOutcome::Stop;
        }
        return TableOutcome::Tail;
    case IrOp::IfValue:
        if (ScSimplifier::FoldIfByRange(key, result)) {
            return TableOutcome::Stop;
        }
        ScSimplifier::RecordBranchFacts(key);
        return TableOutcome::Tail;
    default: return IsSelect(inst.Opcode()) ? RunSelectRules(key, result) : TableOutcome::Tail;
    }
}

}  // namespace

// The channels that the fold and the rules settled take the constants as their numbers.
void ScSimplifier::RecordSettledChannels(ScVnKey& key, const SimplifyState& result) {
    for (int c = 0; c < kNumChannels; ++c) {
        if (!WithinRewriteLimit(*key.inst)) {
            return;
        }
        if (!result.pending[c]) {
            key.constants[c] = &key.Tables().GetOrCreateVnValue(result.bits[c]);
        }
    }
}

bool ScSimplifier::Run(ScVnKey& key) {
    if (!key.inst->compiler->IsFlagOn(Option::SimplifyAlgebra)) {
        return false;
    }
    if (ResolveConstantIndices(key)) {
        key.Recompute();
    }
    if (CanonicalizeSwizzles(key)) {
        key.Recompute();
    }
    ForwardStoredValues(key);
    // The stages before may have given the instruction another opcode.
    ScInst& inst = *key.inst;
    if (inst.Is(IrOp::UavStore)) {
        RewriteSrcThroughDef(key, inst, 2);
    } else if (inst.HasOpFlag(OpFlag::LdsSingleRead) && !inst.HasOpFlag(OpFlag::UavLoad)) {
        RewriteSrcThroughDef(key, inst, 1);
    }
    for (int pass = 1; Step(key) && pass < kMaxStepPasses; ++pass) {
    }
    if (CleanUpMove(key)) {
        key.Recompute();
    }
    if (SubstituteLiterals(key)) {
        key.Recompute();
    }
    return true;
}

bool ScSimplifier::Step(ScVnKey& key) {
    ScInst& inst = *key.inst;
    ScCompiler& compiler = *inst.compiler;
    if (inst.HasDst() && inst.writeMask == kWriteNone) {
        return false;
    }
    SimplifyState result;
    if (FoldConstantChannels(key, result)) {
        return false;
    }
    switch (compiler.GetOpInfo(key.inst->Opcode())->Simplify(key, result, compiler)) {
    case SimplifyResult::Done:
    case SimplifyResult::ChangedInPlace: return false;
    case SimplifyResult::Changed: return true;
    case SimplifyResult::NoRule: break;
    }
    switch (RunBuiltInRules(key, result)) {
    case TableOutcome::Stop: return false;
    case TableOutcome::Done: return true;
    case TableOutcome::Tail: break;
    }
    ScSimplifier::RecordSettledChannels(key, result);
    return false;
}

}  // namespace yub::sc
