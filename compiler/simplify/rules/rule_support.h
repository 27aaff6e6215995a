#pragma once

#include <cstdint>
#include <optional>

#include "compiler/simplify/numbering/vn_key.h"
#include "compiler/simplify/simplifier.h"

// What the algebraic rules ask of an instruction's key. The rules read value numbers: a source "holds" a constant in a
// channel when its number there is the constant's, with its modifiers folded in.

namespace yub::sc::rules {

// Whether only IEEE-exact rewrites may change the instruction: always, unless the compile allows inexact float
// rewrites (and, where it honours the shader's refactoring flag, for an instruction not marked precise).
bool IsStrict(const ScInst& inst);
// Per-channel rules then break the channel out of the instruction rather than note what it holds.
bool InSplittingMode(const ScCompiler& compiler);
bool WithinRewriteLimit(const ScInst& inst);

ValueNumber ConstantNumber(const ScVnKey& key, uint32_t bits);
// In every channel that the opcode reads of the source for the written ones.
bool HoldsEverywhere(const ScVnKey& key, int index, uint32_t bits);
std::optional<uint32_t> ConstantIn(const ScVnKey& key, int index, int c);
bool HoldsIn(const ScVnKey& key, int index, int c, uint32_t bits);
// Equal value, negate and absolute-value bits: everywhere, or in one channel.
bool SameOperands(const ScVnKey& key, int a, int b);
bool SameOperandsIn(const ScVnKey& key, int c, int a, int b);
// The same value, one of them negated.
bool NegatedOperands(const ScVnKey& key, int a, int b);
bool NegatedOperandsIn(const ScVnKey& key, int c, int a, int b);

// The channel is known to hold what this number stands for; a value's number records nothing.
void RecordNumber(ScVnKey& key, int c, ValueNumber number);
// That it holds what source `index` delivers there, when neither the source nor the result is modified.
void RecordSrc(ScVnKey& key, int c, int index);

// Keeps source `index` as the result: stops writing where the destination holds it already.
void PlainKeep(ScVnKey& key, int index);
// The same, but refused where a strict result would take over a value of another precision.
bool GuardedKeep(ScVnKey& key, int index);
// Rebuilds the key and answers true, for the rules that end in a rewrite.
bool Rebuilt(ScVnKey& key);

// The channels that a rule may still settle, in order.
template <typename Rule>
bool ForEachPendingChannel(ScVnKey& key, const SimplifyState& state, bool limited, Rule rule) {
    bool dealt = false;
    for (int c = 0; c < kNumChannels; ++c) {
        if (limited && !WithinRewriteLimit(*key.inst)) {
            break;
        }
        if (key.inst->writeMask.Writes(c) && state.pending[c]) {
            dealt |= rule(c);
        }
    }
    return dealt;
}

}  // namespace yub::sc::rules

namespace yub::sc::rules {

// Whether a move of source `index` stores what the float operation would: not where a constant it delivers is a
// denormal that the operation flushes, or a signalling NaN that it may quieten, nor where a value it delivers may be
// such a denormal.
bool KeepsConstantsExactly(const ScVnKey& key, int index, bool operationFlushes = false);

// The exponent e for which a factor of magnitude 2^e can move into the output scale, from -3 to 3.
std::optional<int> PowerOfTwoStep(uint32_t magnitude);

}  // namespace yub::sc::rules
