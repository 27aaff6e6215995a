#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap_vector.h"

namespace yub {

// Keeps track of which blocks of one heap are in use. A block of order k has 2^k bytes and is aligned to them; it
// splits into two buddies, which merge again when both are free. The heap's two halves never merge.
class BuddyAllocator {
public:
    static constexpr unsigned kHeapOrder = 20;
    static constexpr unsigned kLargestOrder = kHeapOrder - 1;

    enum class Result { Allocated, Full, OutOfMemory };

    [[nodiscard]] bool Init();

    // Unless the result is Allocated nothing has changed.
    [[nodiscard]] Result Allocate(unsigned order, uint32_t& offset);

    // Does nothing for an offset at which no block starts.
    void Free(uint32_t offset);

private:
    struct BuddyPair {
        uint32_t offset;
        std::array<bool, 2> isFree;
    };

    // For each order its pairs, oldest first. A block that is split counts as in use.
    std::array<HeapVector<BuddyPair>, kLargestOrder + 1> levels_;
};

}  // namespace yub
