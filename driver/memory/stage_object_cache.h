#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/lock.h"

namespace yub {

class DeviceBase;

// Shares the pipeline stage objects of a device between the pipelines that repeat the same shader. Each stage kind
// that is cached has a table of its own, guarded by its own lock.
class StageObjectCache {
public:
    static constexpr uint32_t kStageKindCount = 6;
    // An entry whose object another thread is still creating.
    static constexpr uint32_t kInCreation = 0xBADBAD11;

    // Bit 0 caches pixel stages, 1 vertex, 2 geometry, 3 compute, 4 hull, 5 domain. Null when memory is short.
    static UniquePtr<StageObjectCache> Create(DeviceBase& device, uint32_t kindFlags);

    explicit StageObjectCache(DeviceBase& device) : device_(device) {}

    DeviceBase& Device() const { return device_; }

private:
    DeviceBase& device_;
    std::array<LockCs, kStageKindCount> locks_;
};

}  // namespace yub
