#pragma once

#include <cstdint>

namespace yub::sc {

class ScInst;
class ScOperand;

// The last structured store of the IL walk that a following store may still merge into, and where it writes. Only
// the VLIW targets merge stores.
struct VliwPendingStore {
    ScInst* store = nullptr;
    const ScOperand* base = nullptr;  // The register whose channel holds the base address.
    int baseChannel = 0;
    uint32_t offset = 0;  // In bytes, added to the base; of the first store of the run.
};

}  // namespace yub::sc
