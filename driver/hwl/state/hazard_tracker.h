#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/memory_object.h"

namespace yub {

class DeviceBase;
class HwlCmdBuf;

// A usage mask: the low word and the high word are tested apart, so both halves are kept by name.
struct HwlUsageMask {
    uint32_t lo = 0;
    uint32_t hi = 0;

    bool Any() const { return lo != 0 || hi != 0; }
    bool operator==(const HwlUsageMask&) const = default;
};

// What a subresource has been used for since it was last made coherent, and what has been asked of it since.
struct HwlUsageRecord {
    // The counters that keep a usage wanted while more than one binding holds it.
    enum Counter : uint32_t { C0, C1, C2, C3, C4, C5, C6, C7, C8, kCounters };

    HwlUsageMask done;
    HwlUsageMask want;
    bool queued = false;
    uint16_t readViews = 0;
    std::array<uint8_t, kCounters> counters{};

    // A wanted usage that is not yet coherent.
    bool LacksWanted() const { return (want.lo & ~done.lo) != 0 || (want.hi & ~done.hi) != 0; }
};

// The parts of a resource that the tracker flushes: the main surface and up to four auxiliary surfaces, such as
// compression metadata.
enum class HwlSurfacePart : uint32_t { Main, A, B, C, D };

struct HwlTrackedSurface {
    GpuMemoryObject* allocation = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;

    bool Present() const { return allocation != nullptr; }
};

// A resource as the tracker sees it. A resource whose layout has two parts (depth and stencil) has the second either
// inside the main range, after it, or in an allocation of its own.
struct HwlTrackedResource {
    HwlTrackedSurface main;
    bool hasSecondPart = false;
    bool secondPartSeparate = false;
    HwlTrackedSurface secondPart;
    // A, B, C and D.
    std::array<HwlTrackedSurface, 4> aux{};
    // The auxiliary data is in use.
    bool auxInUse = false;
    bool multiSample = false;

    HwlUsageRecord* record = nullptr;
    // One per subresource.
    std::span<HwlUsageRecord* const> subrecords;

    const HwlTrackedSurface& Aux(HwlSurfacePart part) const { return aux[ToUnderlying(part) - 1]; }
    bool Has(HwlSurfacePart part) const { return part == HwlSurfacePart::Main || Aux(part).Present(); }
    // The part that an allocation is; the main surface for one that is none of them.
    HwlSurfacePart PartOf(const GpuMemoryObject* handle) const;
};

// Follows how the device's operations use resources, and writes the flushes, events and waits that a resource needs
// before it is used in a new way.
class HwlHazardTracker final : public UsageTracker {
public:
    // Usages after which ResolveHazards reports the resource as still busy.
    static constexpr uint32_t kBusyUsages = 0x1604;
    // Usages that always need a flush before another use, beside those that the chip's settings add.
    static constexpr uint32_t kForcedUsages = 0x16A4;
    // The usage kinds that AddUsage knows; larger ones change nothing.
    static constexpr uint32_t kUsageKinds = 27;

    explicit HwlHazardTracker(DeviceBase& device) : UsageTracker(device), device_(device) {
        alwaysResolve_ = kBusyUsages;
    }
    ~HwlHazardTracker() override;

    bool Init() override;
    // The device base's uses of subresources.
    UsageRecord* NewRecord() override;
    void AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                  uint32_t identity) override;
    void RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) override;
    bool Resolve(Subresource* subresource, UsageState& state) override;

    // Null without memory.
    static UniquePtr<HwlUsageRecord> CreateUsageRecord() { return New<HwlUsageRecord>(); }

    // `handle` names the surface of the resource being bound or unbound; `index` is the binding slot.
    void AddUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind, uint32_t index,
                  const GpuMemoryObject* handle);
    void RemoveUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind, uint32_t index,
                     const GpuMemoryObject* handle);
    // Writes what the wanted usages need into the primary command buffer and makes them the record's done usages.
    // False while a usage that keeps the resource busy is wanted.
    bool ResolveHazards(const HwlTrackedResource& resource, HwlUsageRecord& record);
    // The contents of two resources changed places.
    void SwapUsage(const HwlTrackedResource& a, const HwlTrackedResource& b);
    // `to` now holds what `from` held.
    void PropagateUsage(const HwlTrackedResource& from, const HwlTrackedResource& to);
    // Bit 0 forces a flush after usage bit 0, bit 1 after usage bit 3.
    void AddForcedFlushBits(uint32_t flags);

    uint32_t ForcedMask() const { return forcedMask_; }
    bool IsLateDevice() const { return lateDevice_; }
    GpuMemoryObject* Fence() const { return fence_.get(); }
    uint32_t FenceValue() const { return fenceValue_; }
    // Records that gained a wanted usage that is not coherent: main records, and subresource records.
    const NodeList<HwlUsageRecord*>& DirtyRecords() const { return dirty_; }
    const NodeList<HwlUsageRecord*>& PendingRecords() const { return pending_; }

private:
    HwlCmdBuf& Buffer() const;
    uint32_t SyncAction() const;
    void WaitEndOfPipe(HwlCmdBuf& buffer);
    void SyncRange(HwlCmdBuf& buffer, const HwlTrackedResource& resource, uint32_t action, bool engine);
    // Appends a record that lacks a wanted usage and is not queued; a list without memory leaves it unqueued.
    void Enqueue(NodeList<HwlUsageRecord*>& list, HwlUsageRecord& record);

    DeviceBase& device_;
    NodeList<HwlUsageRecord*> pending_;
    NodeList<HwlUsageRecord*> dirty_;
    GpuMemoryPtr fence_;
    uint32_t fenceValue_ = 0;
    bool lateDevice_ = false;
    uint32_t forcedMask_ = 0;
};

}  // namespace yub
