#pragma once

namespace yub::sc {

class ScCfg;

// In a pixel program, makes the readers of a scaled or clamped input read the input itself. This changes results, and
// so no optimisation level and no client option turns it on.
void ForwardPixelSelects(ScCfg& cfg);

}  // namespace yub::sc
