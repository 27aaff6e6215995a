#pragma once

namespace yub::sc {

class ScCfg;

// Whether derivatives must be computed by exchanging values through shared memory.
bool NeedsScratchLowering(const ScCfg& cfg);
// Where they must, expands them so. Works on the value form.
void LowerScratchOps(ScCfg& cfg);
// The machine road's last step before the IR is lowered: each lane difference that the expansion made becomes its
// write, its two reads and their difference.
void ExpandLaneDifferences(ScCfg& cfg);

}  // namespace yub::sc
