#pragma once

#include <cstdint>

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

// Makes source `index` of `lowered` read what source `src` of `inst` reads in `channel`. It stays empty when the
// definition has not been lowered yet.
void LowerSrc(HwStageLowering& lowering, ScInst& inst, int src, McInst& lowered, uint32_t index, int channel);

}  // namespace yub::sc
