#pragma once

#include "compiler/include/il/il_token.h"
#include "compiler/ir/inst.h"

namespace yub::sc {

class IlTranslator;

// These fill an operand of `inst` from an operand of the current IL instruction that has been prepared or resolved.

// A channel of `overrides` that is not ChannelWrite::Result replaces that of the token. Returns the copy that must
// follow an instruction that can write only one channel, or null.
ScInst* TranslateDst(IlTranslator& translator, ScInst& inst, WriteMask overrides = kWriteAll);
// The token is read through `swizzle`. A negation that the source already has is composed with that of the token.
void TranslateSrc(IlTranslator& translator, ScInst& inst, int index, IlToken token, Swizzle swizzle = kIdentitySwizzle);

}  // namespace yub::sc
