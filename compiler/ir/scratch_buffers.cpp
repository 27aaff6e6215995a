/*
 * Hands out scratch buffer numbers, reuses freed ones and sums sizes to place a buffer in scratch
 * memory.
 */
#include "compiler/ir/scratch_buffers.h"

namespace yub::sc {

int32_t ScratchBuffers::AllocScratchBuffer() {
    uint32_t number = 0;
    // Ends past the last buffer only if Get reports such a number as unused.
    while (Get(number).used) {
        ++number;
    }
    ReserveScratchBuffer(number);
    return static_cast<int32_t>(number);
}

void ScratchBuffers::ReserveScratchBuffer(uint32_t number) {
    ScratchBuffer& buffer = At(number);
    buffer.used = true;
    buffer.size = 0;
    buffer.writtenChannels = {};
}

void ScratchBuffers::FreeScratchBuffer(uint32_t number) {
    if (number < Count()) {
        buffers_[number].used = false;
        // ScratchSizeBelow adds sizes without testing `used`, so a freed buffer must have size 0.
        buffers_[number].size = 0;
    }
}

int32_t ScratchBuffers::ScratchSizeBelow(uint32_t number) const {
    int32_t size = 0;
    for (uint32_t lower = 0; lower < std::min(number, Count()); ++lower) {
        size += buffers_[lower].size;
    }
    return size;
}

}  // namespace yub::sc
