#pragma once

#include "compiler/il/memory/pending_store.h"
#include "compiler/il/translator.h"

namespace yub::sc {

// Emits a structured store of `data` at `address`, merged into the pending store where the two write neighbouring
// words of one base. `ilAddress` is the address as the IL gave it: the base in its x and the offset in its y.
void EmitVliwStructuredStore(IlTranslator& t, WriteMask mask, const IrSrc& data, const IrSrc& address,
                             const IrSrc& ilAddress, VliwPendingStore& pending);

}  // namespace yub::sc
