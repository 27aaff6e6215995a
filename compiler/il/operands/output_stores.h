#pragma once

#include "compiler/il/operands/addressing.h"

namespace yub::sc {

// Where the stage cannot simply write the output that the token names, queues after the current instruction the store
// of a new temporary, and returns that. Otherwise returns none.
IrReg QueueOutputWrite(IlTranslator& translator, IlToken token, WriteMask mask);
// Emits, each behind a test of its register, the factor stores that indexed writes of the instruction queued.
void EmitGuardedFactorStores(IlTranslator& translator);

}  // namespace yub::sc
