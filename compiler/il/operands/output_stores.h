#pragma once

#include "compiler/il/operands/addressing.h"

namespace yub::sc {

// Where the stage cannot simply write the output that the token names, queues after the current instruction the store
// of a new temporary, and returns that. Otherwise returns none.
IrReg QueueOutputWrite(IlTranslator& translator, IlToken token, WriteMask mask);

}  // namespace yub::sc
