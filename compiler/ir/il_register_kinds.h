#pragma once

#include "compiler/include/il/il_token.h"
#include "compiler/ir/operand_kind.h"

namespace yub::sc {

class ScCfg;

// Both abandon the compile when the current stage has no such register.

// The kind of a directly addressed register of the type.
OperandKind TargetRegTypeForIlType(ScCfg& cfg, IlRegType type);
// The kind of an operand, which also depends on how it is addressed.
OperandKind MapIlRegisterType(ScCfg& cfg, IlToken token);

}  // namespace yub::sc
