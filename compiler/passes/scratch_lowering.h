#pragma once

namespace yub::sc {

class ScCfg;

void LowerScratchOps(ScCfg& cfg);

}  // namespace yub::sc
