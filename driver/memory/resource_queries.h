#pragma once

#include <span>

#include "driver/core/containers/ring_queue.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/resource_escapes.h"

namespace yub {

// The memory of one resource as the kernel-mode driver's resource queries see it: its memory object and, for a
// resource that has one, the memory object of its paired resource.
struct ResourceMemory {
    GpuMemoryObject* memory = nullptr;
    GpuMemoryObject* paired = nullptr;
};

// What the caller of QueryResources gives for each resource.
struct ResourceQueryEntry {
    uint32_t reserved[2] = {};
    uint32_t tag = 0;
    uint32_t reserved3 = 0;
    ddi::Unaligned64 first{};
    ddi::Unaligned64 second{};
};
static_assert(sizeof(ResourceQueryEntry) == 32 && offsetof(ResourceQueryEntry, first) == 4 * 4);

// A value that the kernel-mode driver translates into one or, with a second placement, two placements.
struct PlacementValue {
    uint64_t first = 0;  // In and out.
    uint64_t second = 0;
};

// Whether the memory of the resources, and 4 KiB besides, fits in the budget that the kernel-mode driver grants.
// The queue keeps its order.
HResult CheckResourceBudget(MemoryHost& host, RingQueue<ResourceMemory>& resources);

// Translates `value.first`; the result stays as it was on failure.
HResult QueryPlacement(MemoryHost& host, bool hasSecondPlacement, PlacementValue& value);

// The four reply words of the placement of one memory object, once the GPU has written it.
HResult QueryResourcePlacement(MemoryHost& host, const GpuMemoryObject& memory, std::span<uint32_t, 4> placement);

// How the device lets the GPU copy memory for the placement queries.
class PlacementCopier {
public:
    static constexpr uint32_t kFlushBeforeCopies = 25;
    static constexpr uint32_t kFlushAfterCopies = 18;

    virtual void FlushMain(uint32_t reason) = 0;
    // Records a copy of the start of `source` into `destination`; false when it cannot be recorded.
    virtual bool Copy(GpuMemoryObject& source, GpuMemoryObject& destination) = 0;
    // Returns once the GPU has done what the main command buffer submitted.
    virtual void WaitMainIdle() = 0;

protected:
    ~PlacementCopier() = default;
};

// Once the GPU has copied from the memory of each resource of the queue (and from that of its paired resource),
// asks the kernel-mode driver where that memory lies: `placements[i]` receives the four reply words of the i-th
// resource, those of its paired memory where it has one. The result is that of the last query; E_FAIL without a
// buffer to copy into, or when a copy cannot be recorded. The queue keeps its order.
HResult QueryResourcePlacements(GpuMemoryManager& manager, RingQueue<ResourceMemory>& resources,
                                std::span<const std::span<uint32_t, 4>> placements, PlacementCopier& copier);

// Tells the kernel-mode driver about one resource's memory.
HResult QueryResource(MemoryHost& host, const GpuMemoryObject& memory);

// Tells the kernel-mode driver about the resources of the queue, with the caller's entry for each, in the same
// order; each memory object then receives the translations of its entry's two values, the second only with a second
// placement. The queue keeps its order.
HResult QueryResources(MemoryHost& host, bool hasSecondPlacement, std::span<const ResourceQueryEntry> entries,
                       RingQueue<ResourceMemory>& resources);

}  // namespace yub
