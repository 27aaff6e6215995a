#pragma once

#include <cstdint>

// Joining the sources of an access into one register, and making that cheap.

namespace yub::sc {

class HwStageLowering;
class McInst;

// Replaces two sources by one merge of them, `first` in the lower bytes; it takes the lower of their positions. The
// merge goes before `inst`, or to the end of the current block if that is in no block yet.
void MergeSrcPair(HwStageLowering& lowering, McInst& inst, uint32_t first, uint32_t second);

// Lets the merge that source 0 reads take its parts from the merge before it, where that has them in the same places.
void ReusePriorMerge(McInst& inst);

// Moves an instruction out of the IF that it stands in, to the end of the block that defines the last of its sources.
void HoistToSourceBlock(HwStageLowering& lowering, McInst& inst);

}  // namespace yub::sc
