#pragma once

namespace yub::sc {

class ScCfg;

// The last step before the IR leaves its value form. Marks the values that some block reads before it writes them, as
// only those need phis; tells each block its function; and makes the indexed reads of inputs depend on their layout.
void FindNonLocalValues(ScCfg& cfg);

}  // namespace yub::sc
