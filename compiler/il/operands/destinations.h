#pragma once

#include "compiler/include/il/il_token.h"

namespace yub::sc {

class IlTranslator;

// Rewrites the token until it names a register that the instruction can write, and queues after the instruction what
// the token asked for beyond that.
void PrepareDst(IlTranslator& translator, IlToken token);

}  // namespace yub::sc
