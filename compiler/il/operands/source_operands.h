#pragma once

#include "compiler/include/il/il_token.h"
#include "compiler/ir/operand_kind.h"

namespace yub::sc {

class IlTranslator;

// Rewrites the token until it names a register that an instruction can read with a swizzle, a negation and an absolute
// value, queueing what that takes before the instruction. `index` counts from 1. Returns the kind of the register.
OperandKind ResolveSrcOperand(IlTranslator& translator, IlToken token, int index);

}  // namespace yub::sc
