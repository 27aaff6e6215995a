#pragma once

#include <cstdint>

#include "driver/core/containers/node_list.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/memory_object.h"

namespace yub {

class DeviceBase;

// What a subresource has been used for since it was last made coherent, and what has been asked of it since.
struct HwlUsageRecord {
    uint64_t done = 0;
    uint64_t want = 0;
    bool queued = false;
    uint16_t readViews = 0;
    std::array<uint8_t, 9> counters{};
};

// Follows how the device's operations use subresources, and flushes between uses that would race.
class HwlHazardTracker final : public UsageTracker {
public:
    // Usages after which ResolveHazards reports the resource as still busy.
    static constexpr uint64_t kBusyUsages = 0x1604;
    static constexpr uint64_t kForcedUsages = 0x16A4;

    explicit HwlHazardTracker(DeviceBase& device) : UsageTracker(device) { alwaysResolve_ = kBusyUsages; }

    bool Init() override;
    UsageRecord* NewRecord() override;
    void AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                  uint32_t identity) override;
    void RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) override;
    bool Resolve(Subresource* subresource, UsageState& state) override;

    // Null without memory.
    static UniquePtr<HwlUsageRecord> CreateUsageRecord() { return New<HwlUsageRecord>(); }

    uint64_t ForcedMask() const { return forcedMask_; }
    bool IsLateDevice() const { return lateDevice_; }
    GpuMemoryObject* Fence() const { return fence_.get(); }

private:
    NodeList<HwlUsageRecord*> pending_;
    NodeList<HwlUsageRecord*> dirty_;
    GpuMemoryPtr fence_;
    bool lateDevice_ = false;
    uint64_t forcedMask_ = 0;
};

}  // namespace yub
