#pragma once

#include "compiler/ir/inst.h"

namespace yub::sc {

class IlTranslator;

// Marks an instruction that is about to be emitted as precise in the channels that the IL asked for. When it writes
// others too, a marked copy is emitted first.
void SplitByChannelMask(IlTranslator& translator, ScInst& inst);

}  // namespace yub::sc
