#pragma once

namespace yub::sc {

class ScCfg;

void EliminateDeadCode(ScCfg& cfg);

}  // namespace yub::sc
