#pragma once

// Rewrites that the value numbering of the def-linked IR makes once it knows that an operand of an instruction is a
// constant: a constant register read through an index register becomes a direct read, an integer select on a
// constant becomes a move, and a read of the immediate constant table at a constant element becomes a literal.

#include <cstdint>
#include <optional>

#include "compiler/ir/swizzle.h"

namespace yub::sc {

class ScCfg;
class ScInst;

// The constant that `def` holds in every channel of `channels`, as its value numbers in the current numbering say;
// none when a channel has no constant number or two of them differ.
std::optional<uint32_t> ScVnUniformConstant(const ScInst* def, ChannelFlags channels);

// Runs for each instruction before it is numbered; does nothing to an instruction that is not linked. Each fold
// leaves the instruction as it was when its test fails.
void FoldVnConstants(ScCfg& cfg, ScInst& inst);

}  // namespace yub::sc
