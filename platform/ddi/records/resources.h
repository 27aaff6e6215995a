#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// What the runtime passes to make heaps and resources, and what it asks of them.
namespace yub::ddi {

enum class MemoryPool : uint32_t { Unknown = 0, Local = 1 };

struct HeapDesc {
    static constexpr uint32_t kFlagDenyBuffers = 1 << 3;
    static constexpr uint32_t kFlagShared = 1 << 4;

    uint64_t size;
    uint64_t alignment;
    MemoryPool pool;
    uint32_t cpuPageProperty;
    uint32_t flags;
    uint32_t creationNodeMask;
    uint32_t visibleNodeMask;
};
YUB_DDI_OFFSET(HeapDesc, pool, 16);
YUB_DDI_SIZE(HeapDesc, 40);

enum class ResourceDimension : uint32_t { Unknown = 0, Buffer = 1, Texture1D = 2, Texture2D = 3, Texture3D = 4 };

// A hint of the application for the layout.
struct LayoutHint {
    uint32_t value;
    uint32_t count;
};

struct ResourceDesc {
    enum Flag : uint32_t {
        RenderTarget = 1 << 0,
        DepthStencil = 1 << 1,
        DenyShaderResource = 1 << 2,
        DenyCompression = 1 << 3,
        UnorderedAccess = 1 << 4,
    };

    // The heap of a placed resource, and where in it; none for committed and reserved resources.
    HeapHandle heap;
    uint32_t reserved1;
    uint64_t heapOffset;
    ResourceDimension dimension;
    uint32_t reserved5;
    uint64_t width;
    uint32_t height;
    uint16_t depthOrArraySize;
    uint16_t mipLevels;
    DxgiFormat format;
    uint32_t sampleCount;
    uint32_t sampleQuality;
    uint32_t layout;
    uint32_t flags;
    uint32_t reserved15;
    const LayoutHint* hint;
};
YUB_DDI_OFFSET(ResourceDesc, dimension, 16);
YUB_DDI_OFFSET(ResourceDesc, width, 24);
YUB_DDI_OFFSET(ResourceDesc, format, 40);
YUB_DDI_OFFSET(ResourceDesc, flags, 56);
YUB_DDI_OFFSET(ResourceDesc, hint, 64);

struct ResourceAllocationInfo {
    uint64_t size;
    uint32_t reserved2[2];
    uint64_t secondSize;
    uint32_t alignment;
    uint32_t reserved7;
    uint32_t one;
    uint32_t reserved9;
    uint32_t secondAlignment;
    uint32_t reserved11;
    uint32_t swizzle;
    uint32_t reserved13;
};
static_assert(sizeof(ResourceAllocationInfo) == 14 * 4);

struct SubresourceLayout {
    uint64_t offset;
    uint32_t rowPitch;
    uint32_t reserved3;
    uint32_t depthPitch;
    uint32_t reserved5;
};
static_assert(sizeof(SubresourceLayout) == 6 * 4);

// A heap and resource that another process made.
struct OpenHeapArgs {
    uint32_t handle;
    const void* data;
    uint32_t dataSize;
    uint32_t nodeMask;
};

}  // namespace yub::ddi
