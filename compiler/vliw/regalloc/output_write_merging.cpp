// Before the register allocation: writes of shader results that the hardware can make with one instruction. Writes
// of disjoint channels of one slot would become one write of a merged value, and writes of consecutive slots or
// array elements one burst, whose values take consecutive registers. None of the three is written yet; each waits
// behind its option, which no level turns on.

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

void VliwTarget::MergeStageOutputs(ArenaVector<RaRegisterGroup*>&) {
    if (compiler_.IsFlagOn(Option::MergeStageOutputs)) {
        NOT_BUILT("merging of stage output writes into bursts");
    }
}

void VliwTarget::MergeColorExports(ArenaVector<RaRegisterGroup*>&) {
    if (compiler_.IsFlagOn(Option::MergeColourExports)) {
        NOT_BUILT("merging of colour exports into bursts");
    }
}

void VliwTarget::MergeArrayWrites(ArenaVector<RaRegisterGroup*>&) {
    if (compiler_.IsFlagOn(Option::MergeArrayWrites)) {
        NOT_BUILT("merging of array writes into bursts");
    }
}

}  // namespace yub::sc
