#pragma once

#include "compiler/ir/literal.h"

namespace yub::sc {

class ScInst;
class ScVnKey;

// Rewrites the instruction of a built key until no rule applies.
void RunSimplifier(ScVnKey& key);
// Makes the instruction a move of the constants; null when nothing can provide them.
ScInst* ReplaceByConstant(ScVnKey& key, const LiteralVec4& result);

}  // namespace yub::sc
