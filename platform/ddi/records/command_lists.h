#pragma once

#include <cstdint>

#include "platform/ddi/adapter.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// What the runtime passes to make and record command lists, allocators and queues.
namespace yub::ddi {

// The engines a queue or a list may run on; the lowest set bit that the driver knows wins.
enum class QueueFlag : uint32_t {
    Direct = 1 << 0,
    Compute = 1 << 1,
    Copy = 1 << 2,
};

// The list records markers for the runtime's debug layer.
constexpr uint32_t kListFlagMarkers = 1 << 0;

struct CreateCommandListArgs {
    // The storage where the driver keeps its object.
    CommandListHandle list;
    RuntimeCommandListHandle runtimeList;
    CommandAllocatorHandle allocator;
    CommandListType type;
    uint32_t queueFlags;
    uint32_t reserved5;
    // Kept for the runtime, not read.
    uint32_t keptWords[2];
    uint32_t flags;
    uint32_t nodeMask;
};
YUB_DDI_OFFSET(CreateCommandListArgs, flags, 32);
YUB_DDI_SIZE(CreateCommandListArgs, 40);

struct ResetCommandListArgs {
    CommandAllocatorHandle allocator;
    uint32_t keptWord;
    uint32_t reserved[2];
    uint32_t flags;
};
YUB_DDI_SIZE(ResetCommandListArgs, 20);

struct CreateCommandAllocatorArgs {
    CommandAllocatorHandle allocator;
    uint32_t queueFlags;
    // 1 for an allocator of bundles.
    uint32_t bundle;
};
YUB_DDI_SIZE(CreateCommandAllocatorArgs, 12);

struct CreateQueueArgs {
    QueueHandle queue;
    RuntimeQueueHandle runtimeQueue;
    uint32_t queueFlags;
    uint32_t priority;
    uint32_t nodeMask;
};
YUB_DDI_SIZE(CreateQueueArgs, 20);

// One value of a fence's description.
struct FenceEntry {
    static constexpr uint64_t kFlag = 1;

    uint64_t value;
    uint64_t reserved;
    uint64_t flags;
};
YUB_DDI_SIZE(FenceEntry, 24);

struct FenceDesc {
    uint32_t count;
    const FenceEntry* entries;
};

// Resource barriers.

enum class BarrierType : uint32_t { Transition = 0, Aliasing = 1, UnorderedAccess = 2 };

// A transition barrier with this flag only starts the transition; the driver does nothing for it.
constexpr uint32_t kBarrierBeginOnly = 2;
constexpr uint32_t kAllSubresources = 0xFFFFFFFF;

struct ResourceBarrier {
    BarrierType type;
    uint32_t flags;
    ResourceHandle resource;
    uint32_t subresource;
    uint32_t stateBefore;
    uint32_t stateAfter;
};
YUB_DDI_SIZE(ResourceBarrier, 24);

// Copies.

enum class CopyLocationType : uint32_t { PlacedFootprint = 1, SubresourceIndex = 64 };

struct PlacedFootprint {
    uint64_t offset;
    DxgiFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowPitch;
};

struct TextureCopyLocation {
    ResourceHandle resource;
    CopyLocationType type;
    union {
        uint32_t subresource;
        PlacedFootprint footprint;
    };
};

struct CopySlicesArgs {
    ResourceHandle destination;
    uint32_t x;
    uint32_t y;
    uint32_t z;
    ResourceHandle source;
    uint32_t mip;
};

// The fixed-function state.

enum class PrimitiveTopology : uint32_t {};

struct Viewport {
    float x;
    float y;
    float width;
    float height;
    float minDepth;
    float maxDepth;
};

struct IndexBufferView {
    GpuAddress address;
    uint32_t size;
    DxgiFormat format;
};

struct VertexBufferView {
    GpuAddress address;
    uint32_t size;
    uint32_t stride;
};

struct StreamOutputBufferView {
    GpuAddress address;
    uint64_t size;
    GpuAddress filledSizeAddress;
};

// Presenting from a list.

struct PreparePresentArgs {
    uint32_t sourceWord;
    ResourceHandle resource;
    ResourceHandle secondResource;
    uint32_t subresource;
};

struct PresentTargets {
    AllocationHandle allocation;
    AllocationHandle secondAllocation;
    uint32_t sourceWord;
    uint32_t reserved;
};

}  // namespace yub::ddi
