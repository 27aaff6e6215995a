#pragma once

#include "compiler/il/ir_builder.h"
#include "compiler/include/il/il_token.h"

namespace yub::sc {

class IlTranslator;

WriteMask WriteMaskOf(IlToken token);
// The channels that receive the result, not a constant.
ChannelFlags ResultChannelsOf(IlToken token);
bool IlDstWritesConstant(IlToken token);

// Gives `inst`, whose destination is the token's register, the token's write mask and output modifiers. The token may
// be none. A channel of `overrides` that is not ChannelWrite::Result replaces that of the token.
void ApplyDstModifier(IlTranslator& translator, ScInst& inst, IlToken token, WriteMask overrides = kWriteAll);

// Emits through `b` the modifiers that the current instruction cannot apply itself. If there are any, the token is
// rewritten to a temporary, which they read, and the last of them writes the register that it named.
void LowerDstModifiers(IlTranslator& translator, IrBuilder b, IlToken token);

}  // namespace yub::sc
