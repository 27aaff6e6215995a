#pragma once

// The wait marks of memory accesses on the second lineage: which writes ask for their acknowledgement and which
// reads wait for it.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScInst;

// What the dataflow form keeps of a block once it has walked it: its code (1 satisfied or not yet known, 2 no
// predecessor, 3 armed), the writes whose wait may still be needed, the last alias indices and the index set.
struct WaitState {
    int code = 1;
    std::vector<ScInst*> pending;
    std::vector<int32_t> lastIndices;
    uint32_t indices = 0;
};
struct WaitStateTable {
    std::unordered_map<const ScBlock*, WaitState> states;
};

// The view an access reads or writes, 0-11; 8 for global memory and any view that aliases others; -1 for none.
int32_t GetOutputIndex(const ScInst& inst);
// A write to memory, whose acknowledgement a later read may wait for; a read that may see such a write.
bool IsWaitBoundary(const ScInst& inst);
bool NeedsWait(const ScInst& inst);

// The per-block scan and the dataflow pass over the whole cfg, and the choice between them by option.
void MarkMemoryWaitsSimple(ScCfg& cfg);
void MarkMemoryWaits(ScCfg& cfg);
// With `recentWrites` (the write-after-write workaround, which only some chips take) a write waits for any of the
// eight writes before it that it may conflict with.
void MarkMemoryWaits(ScCfg& cfg, bool recentWrites);
void MarkVliwMemoryWaits(ScCfg& cfg);
// Whether a view write of the program returns a value (an atomic that gives back the old one): the container's mark
// under which the UAV-sync workaround follows each acknowledged write with the acknowledgement sequence.
void MarkOutputReads(ScCfg& cfg);

// Merges a predecessor's saved state into the running one; returns the larger code.
int MergeWaitState(const ScBlock* block, int code, std::vector<ScInst*>& pending, std::vector<int32_t>& lastIndices,
                   uint32_t& indices, WaitStateTable& table);
// Whether two writes may touch the same dwords.
bool MayConflict(const ScInst& a, const ScInst& b);
// The base of an address shifted by `offsetA` after adding `offsetB` to the base, or null.
ScInst* GetAddressKey(const ScInst& inst, int64_t& offsetA, int64_t& offsetB);

}  // namespace yub::sc
