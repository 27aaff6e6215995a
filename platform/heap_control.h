#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/api.h"

// What a host program can learn about the platform's heaps, and do to them.
namespace yub::platform {

// Totals over every heap.
struct HeapCensus {
    size_t liveBlocks = 0;
    size_t liveBytes = 0;
    // Requests for a block so far, refused ones included.
    uint64_t requests = 0;
    // Blocks that nobody had freed when their heap was destroyed.
    size_t abandonedBlocks = 0;
};

YUB_PLATFORM_API HeapCensus TakeHeapCensus();

// While it lives, the nth request for a block from now (the next is 0) is refused. One at a time.
class YUB_PLATFORM_API FailedAllocation {
public:
    explicit FailedAllocation(uint64_t nth);
    ~FailedAllocation();
    FailedAllocation(const FailedAllocation&) = delete;
    FailedAllocation& operator=(const FailedAllocation&) = delete;

    bool Happened() const;

private:
    uint64_t request_;
};

}  // namespace yub::platform
