#pragma once

#include <cstdint>

// Repeats the body of a loop and, in SSA form, repairs the values that flow through the phis of its header. The loop
// has no continue, and its body runs on into its footer.

namespace yub::sc {

class ScLoopHeader;

// Replaces a loop without breaks by one copy of its body for each iteration.
void UnrollFully(ScLoopHeader& loop, int32_t iterations);
// Makes each iteration run the body `copies` times.
void UnrollPartially(ScLoopHeader& loop, int32_t copies);
void RemoveZeroTripLoop(ScLoopHeader& loop);

}  // namespace yub::sc
