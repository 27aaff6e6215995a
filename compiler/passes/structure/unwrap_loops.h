#pragma once

namespace yub::sc {

class ScCfg;

// Replaces by its body each loop that is sure to be entered and that its first iteration is sure to leave at the end.
// Only with its option on. True when one has been unwrapped since the graph was built. For the IR in its value form.
bool UnwrapSingleIterationLoops(ScCfg& cfg);

}  // namespace yub::sc
