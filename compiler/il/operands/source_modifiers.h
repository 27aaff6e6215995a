#pragma once

#include "compiler/include/il/il_token.h"

namespace yub::sc {

class IlTranslator;

// Queues, before the current instruction, the modifiers of the token that a source of the IR cannot express, and
// rewrites the token to read their result. `index` counts from 1.
void LowerSrcModifiers(IlTranslator& translator, IlToken token, int index);

}  // namespace yub::sc
