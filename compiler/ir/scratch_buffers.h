#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/swizzle.h"

namespace yub::sc {

// An array of registers that lives in scratch memory: an indexable temporary, relocated inputs or spills.
struct ScratchBuffer {
    bool used = false;
    bool holdsInputs = false;
    bool relativelyAddressed = false;
    int32_t size = 0;  // In registers.
    ChannelFlags writtenChannels;
};

// The shader's scratch buffers, by number. They lie in memory in the order of their numbers.
class ScratchBuffers {
public:
    explicit ScratchBuffers(Arena& arena) : buffers_(arena) {}

    uint32_t Count() const { return buffers_.Size(); }
    ScratchBuffer& At(uint32_t number) { return buffers_.At(number); }
    ScratchBuffer Get(uint32_t number) const { return buffers_.ValueAt(number); }

    // Reserves the lowest free number.
    int32_t AllocScratchBuffer();
    // The buffer starts out empty.
    void ReserveScratchBuffer(uint32_t number);
    void FreeScratchBuffer(uint32_t number);
    // The registers of all lower-numbered buffers.
    int32_t ScratchSizeBelow(uint32_t number) const;

private:
    ArenaVector<ScratchBuffer> buffers_;
};

}  // namespace yub::sc
