#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/context_services.h"
#include "platform/ddi/callbacks/memory.h"

namespace yub {

// Changes of tile mappings gathered for one request to the kernel-mode driver. Neighbouring tiles of the same kind
// merge into one change.
class TileBatch {
public:
    static constexpr uint32_t kCapacity = 1024;
    static constexpr uint64_t kTileBytes = 65536;

    TileBatch(HwlContextServices& context, const void* queue, uint32_t flags)
        : context_(context), queue_(queue), flags_(flags) {}

    // False when the batch is full.
    bool AddMap(uint64_t address, ddi::AllocationHandle allocation, uint64_t offset, uint64_t size);
    bool AddUnmap(uint64_t address);
    bool AddCopy(uint64_t source, uint64_t destination);
    HResult Submit();

    bool IsFull() const { return count_ == kCapacity; }
    uint32_t Count() const { return count_; }
    const ddi::AddressUpdate& At(uint32_t index) const { return updates_[index]; }

private:
    HwlContextServices& context_;
    const void* queue_;
    uint32_t flags_;
    uint32_t count_ = 0;
    std::array<ddi::AddressUpdate, kCapacity> updates_{};
};

}  // namespace yub
