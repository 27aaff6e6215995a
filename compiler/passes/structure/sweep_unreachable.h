#pragma once

namespace yub::sc {

class ScCfg;

// Removes the blocks that a numbering walk has not marked as reachable, and what is left of the IFs that it folded.
// The footers of the structures that stay, stay too. True when there was such a block: the dominator tree is stale
// then.
bool SweepUnreachableBlocks(ScCfg& cfg);

}  // namespace yub::sc
