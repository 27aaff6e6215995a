#pragma once

namespace yub::sc {

class ScCfg;

// Replaces by its body each loop that is sure to be entered and that its first iteration is sure to leave at the end.
// True when there was one. For the IR in its value form.
bool UnwrapSingleIterationLoops(ScCfg& cfg);

}  // namespace yub::sc
