#pragma once

// Checks the register assignment of the VLIW road by its own reading of the program: it follows, group by group and
// along every path, which value each channel of each physical register holds, and requires that every read finds the
// value it reads in the register the assignment names, on every path that reaches it. So a live channel that some
// write overwrote, a copy into a phi's register that is lost before the edge, or two values that share a channel
// while both are live, all show as a read that finds the wrong value. It shares with the allocator only the lookup of
// the result (the register of a definition) and the IR's own walk to the instruction that writes a channel.

#include <cstdint>
#include <string>
#include <vector>

namespace yub::sc {

class ScCfg;

struct AllocationCheck {
    std::vector<std::string> faults;
    int32_t checkedReads = 0;
    int32_t highestGeneralRegister = -1;  // Of the temporaries the allocation coloured; -1 when there are none.
    int32_t registerCount = 0;            // The general registers the target allows.
};

AllocationCheck VerifyAllocation(ScCfg& cfg);

}  // namespace yub::sc
