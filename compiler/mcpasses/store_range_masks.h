#pragma once

namespace yub::sc {

class McFunc;
class McInst;

// A store of at most a dword to a client's buffer, which some chips can merge with one that is out of range.
bool NeedsBufferRangeMask(const McInst& inst);

// Gives each such store a last source: the lanes whose index or offset is in range. The EXEC-mask lowering then runs
// the store for those alone. Returns whether there was one.
bool AddBufferStoreRangeMasks(McFunc& func);

}  // namespace yub::sc
