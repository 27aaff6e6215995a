#pragma once

namespace yub::sc {

class ScCfg;

// Whether derivatives must be computed by exchanging values through shared memory.
bool NeedsScratchLowering(const ScCfg& cfg);
// Where they must, expands them so. Works on the value form.
void LowerScratchOps(ScCfg& cfg);

}  // namespace yub::sc
