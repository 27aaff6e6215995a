#pragma once

namespace yub::sc {

class ScCfg;

// Writes each operation that no VLIW word computes as a short sequence of operations that one word computes each.
// Runs before the groups are formed, after every pass that may make such an operation.
void VliwExpandOperations(ScCfg& cfg);

}  // namespace yub::sc
