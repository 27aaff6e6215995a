#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;
class PeepholeLibrary;

// How often each pattern was applied, by pattern number; null for no count.
struct PeepholeCounts {
    uint32_t* fired = nullptr;
    uint32_t* checksAccepted = nullptr;
    uint32_t applications = 0;
};

// Rewrites the machine function by the patterns of the compiler's library. Returns whether the limit on applications
// stopped it with instructions still waiting.
bool RunPeephole(McFunc& func, PeepholeCounts* counts = nullptr);
// The same with another library, for tests of single patterns.
bool RunPeephole(McFunc& func, PeepholeLibrary& library, PeepholeCounts* counts = nullptr);

// How often each pattern was applied by the pass in this process, by pattern number.
uint32_t PeepholeFiredInProcess(uint32_t pattern);

}  // namespace yub::sc
