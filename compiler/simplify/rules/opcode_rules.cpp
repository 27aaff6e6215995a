/*
 * Sends an instruction to the simplification rules of its opcode's family and reports through a
 * SimplifyResult whether one of them took it. FamilyOf sorts the opcodes, and both public
 * functions go through it, so they agree on which opcodes have rules. Each helper tries the rules
 * for the whole instruction before those for single channels, and the first rule to succeed ends
 * the attempt for that instruction or channel. Division differs from the other helpers in never
 * answering NoRule, because it has a general result to fall back on.
 */
#include "compiler/simplify/rules/opcode_rules.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;
using S = ScSimplifier;
using enum SimplifyResult;

using WholeRule = bool (*)(ScVnKey&, SimplifyState&);
using ChannelRule = bool (*)(ScVnKey&, SimplifyState&, int);

// Each channel rule in turn, the first that deals with the channel ending its turn.
bool AnyChannel(ScVnKey& key, SimplifyState& state, bool limited, std::initializer_list<ChannelRule> rules) {
    return ForEachPendingChannel(key, state, limited, [&](int c) {
        return std::ranges::any_of(rules, [&](ChannelRule rule) { return rule(key, state, c); });
    });
}

SimplifyResult FloatAdd(ScVnKey& key, SimplifyState& state, ScCompiler& compiler) {
    // Only the rules for a value added to itself depend on this option; the negated and zero cases
    // run without it.
    const bool doubling = compiler.IsFlagOn(Option::SimplifyAlgebra);
    if (!IsStrict(*key.inst) &&
        (S::AddNegated(key, state) || S::FloatAddZero(key, state) || (doubling && S::AddSelf(key, state)))) {
        return Done;
    }
    // A strict add reaches this walk too, but the test inside keeps all the rules away from its
    // channels.
    const bool dealt = ForEachPendingChannel(key, state, false, [&](int c) {
        return !IsStrict(*key.inst) && (S::AddNegatedChannel(key, state, c) || S::AddZeroChannel(key, state, c) ||
                                        (doubling && S::AddSelfChannel(key, state, c)));
    });
    return dealt ? Done : NoRule;
}

// The channel rules see only an instruction that the whole rule declined.
SimplifyResult WholeThenChannels(ScVnKey& key, SimplifyState& state, WholeRule whole,
                                 std::initializer_list<ChannelRule> channels) {
    if (whole(key, state)) {
        return Done;
    }
    return AnyChannel(key, state, false, channels) ? Done : NoRule;
}

// The results differ on purpose: a factor of one or zero finishes the instruction as Done, while a
// power of two reports ChangedInPlace.
SimplifyResult IntMultiply(ScVnKey& key, SimplifyState& state, bool signedForm) {
    if (S::IntMulByOneOrZero(key, state)) {
        return Done;
    }
    if (S::IntMulByPowerOfTwo(key, state)) {
        return ChangedInPlace;
    }
    // Once definitions are linked, the signed form gets no channel rule; the unsigned form still
    // does.
    if (signedForm && key.inst->Cfg()->IsDefLinked()) {
        return NoRule;
    }
    return AnyChannel(key, state, false, {S::IntMulByPowerOfTwoChannel}) ? ChangedInPlace : NoRule;
}

// Each rule is paired with the result to report when it succeeds. The lists only refer to the
// braced arrays written at the call, so a DivisionRules must not be kept beyond that call.
struct DivisionRules {
    std::initializer_list<std::pair<WholeRule, SimplifyResult>> whole;
    std::initializer_list<std::pair<ChannelRule, SimplifyResult>> channels;
};

// Without a rule that takes it, the instruction is the general result in its third source.
SimplifyResult Division(ScVnKey& key, SimplifyState& state, const DivisionRules& rules) {
    // Order matters, since 1 is also a power of two and a power of two is also a constant: the
    // narrower rule has to be listed first.
    for (const auto& [rule, result] : rules.whole) {
        if (rule(key, state)) {
            return result;
        }
    }
    // Different channels may be taken by different rules, and the latest one taken sets the
    // result. The walk's own return value is not used: only a matching rule prevents the fallback
    // below.
    std::optional<SimplifyResult> matched;
    ForEachPendingChannel(key, state, false, [&](int c) {
        for (const auto& [rule, result] : rules.channels) {
            if (rule(key, state, c)) {
                matched = result;
                return true;
            }
        }
        return false;
    });
    if (matched) {
        return *matched;
    }
    ReplaceBySource(key, 3);
    // The sources have just changed, so the key has to be rebuilt from them.
    key.Recompute();
    return Done;
}

// Strictness holds back float comparisons only; an integer comparison is decided even when its
// instruction is strict.
SimplifyResult Compare(ScVnKey& key, SimplifyState& state, bool floatCompare) {
    if (floatCompare && IsStrict(*key.inst)) {
        return NoRule;
    }
    if (S::CompareByRange(key, state) || S::CompareSameOperands(key, state)) {
        return Done;
    }
    return AnyChannel(key, state, true, {S::CompareConstantChannel, S::CompareSameOperandsChannel}) ? Done : NoRule;
}

enum class Family : uint8_t {
    None,
    FloatAdd,
    IntAdd,
    OrXor,
    And,
    Shift,
    MulLoSigned,
    MulLoUnsigned,
    Quotient,
    Remainder,
    FloatCompare,
    IntCompare,
};

// A new opcode of an existing family needs only a case here. A new family also needs one in
// RunOpcodeRules, or its opcodes end in NoRule although HasOpcodeRules says yes.
Family FamilyOf(IrOp op) {
    using enum IrOp;
    switch (op) {
    case AddF32:
    case VliwAddF32: return Family::FloatAdd;
    case AddI32: return Family::IntAdd;
    case Or:
    case Xor: return Family::OrXor;
    case And: return Family::And;
    case ShrI32:
    case ShrU32:
    case Shl: return Family::Shift;
    case MulLoI32: return Family::MulLoSigned;
    case MulLoU32: return Family::MulLoUnsigned;
    case ExpandedDivU32: return Family::Quotient;
    case ExpandedModU32: return Family::Remainder;
    case SetEqF32:
    case SetGtF32:
    case SetGeF32:
    case SetNeF32:
    case VliwCmpEqF32:
    case VliwCmpGtF32:
    case VliwCmpGeF32:
    case VliwCmpNeF32:
    case CmpEqF32:
    case CmpGtF32:
    case CmpGeF32:
    case CmpNeF32: return Family::FloatCompare;
    case CmpEqI32:
    case CmpGtI32:
    case CmpGeI32:
    case CmpGtU32:
    case CmpGeU32:
    case CmpNeI32: return Family::IntCompare;
    default: break;
    }
    return Family::None;
}

}  // namespace

bool HasOpcodeRules(IrOp op) {
    return FamilyOf(op) != Family::None;
}

SimplifyResult RunOpcodeRules(ScVnKey& key, SimplifyState& state, ScCompiler& compiler) {
    switch (FamilyOf(key.inst->Opcode())) {
    case Family::None: break;
    case Family::FloatAdd: return FloatAdd(key, state, compiler);
    case Family::IntAdd: return WholeThenChannels(key, state, S::AddOrXorZero, {S::AddZeroChannel});
    // Or and Xor share the whole rule with the integer add but have no channel rules; with an
    // empty list AnyChannel declines each channel it is offered.
    case Family::OrXor: return WholeThenChannels(key, state, S::AddOrXorZero, {});
    case Family::And: return WholeThenChannels(key, state, S::AndConstant, {S::AndConstantChannel});
    case Family::Shift: return WholeThenChannels(key, state, S::ShiftByZero, {S::ShiftZeroChannel});
    case Family::MulLoSigned: return IntMultiply(key, state, true);
    case Family::MulLoUnsigned: return IntMultiply(key, state, false);
    case Family::Quotient:
        return Division(key, state,
                        {.whole = {{S::UDivByZeroOrOne, Done}, {S::UDivByConstant, Changed}},
                         .channels = {{S::UDivByZeroOrOneChannel, Done}, {S::UDivByConstantChannel, Done}}});
    case Family::Remainder:
        return Division(key, state,
                        {.whole = {{S::URemByZeroOrOne, Done},
                                   {S::URemByPowerOfTwo, ChangedInPlace},
                                   {S::URemByConstant, ChangedInPlace}},
                         .channels = {{S::URemByZeroOrOneChannel, Done},
                                      {S::URemByPowerOfTwoChannel, ChangedInPlace},
                                      {S::URemByConstantChannel, ChangedInPlace}}});
    case Family::FloatCompare: return Compare(key, state, true);
    case Family::IntCompare: return Compare(key, state, false);
    }
    return NoRule;
}

}  // namespace yub::sc
