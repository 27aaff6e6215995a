#pragma once

#include <span>

#include "driver/memory/segment_list.h"
#include "platform/ddi/allocation_info.h"
#include "platform/ddi/handles.h"

namespace yub {

struct VaPool;

enum class MemoryOption : uint32_t {
    CpuAccess = 1 << 0,
    Primary = 1 << 1,
    PlanarPrimary = 1 << 2,
    Shared = 1 << 3,
    // Bit 4 means nothing to the memory layer: neither the class nor the allocation's information depends on it.
    Ring = 1 << 5,
    // A ring's chunks have the size that the settings give; any other allocation the chip's fixed size.
    FixedSize = 1 << 6,
    Displayable = 1 << 7,
    RuntimeVisible = 1 << 8,
    NeverCached = 1 << 9,
    AddressesOnly = 1 << 10,
    Addressable = 1 << 11,
    Commands = 1 << 12,
    FreeBatches = 1 << 13,
    GpuOnlyFirst = 1 << 14,
    GpuOnlySecond = 1 << 15,
    // Memory that another device on the bus reaches, and memory that lies on such a device.
    ExternallyVisible = 1 << 16,
    ExternalOnly = 1 << 17,
    DeviceMemory = 1 << 18,
    ExternalSurface = 1 << 19,
    ExternalMarker = 1 << 20,
    ReserveAddresses = 1 << 21,
    NoSubAllocation = 1 << 22,
    NoDedicatedAllocation = 1 << 23,
    Protected = 1 << 24,
    LargeRingBudget = 1 << 25,
    InteropSurface = 1 << 26,
    SpecialPlacement = 1 << 27,
    AssignInteropAddress = 1u << 31,
};

enum class MemoryUsage : uint32_t {
    // The application decides when it is resident.
    ApplicationManaged = 1 << 0,
    SecondaryHint = 1 << 1,
    WriteWatch = 1 << 2,
};

// What memory without a resource is for.
enum class MemoryPurpose : uint8_t { Unspecified = 0, Commands = 1, Shaders = 2, Descriptors = 4, Scratch = 5 };

// What the memory layer asks of the resource that an allocation is for.
class MemoryResource {
public:
    struct Traits {
        bool isPrimary = false;
        bool isGeometryBuffer = false;
        bool isConstantBuffer = false;
        bool isSampled = false;
        bool isTarget = false;  // Of rendering, depth or unordered access.
        bool isCacheable = false;
        uint32_t samples = 1;

        bool operator==(const Traits&) const = default;
    };

    virtual Traits MemoryTraits() const = 0;
    virtual ddi::ResourceSummary Summary() const = 0;
    // `position` counts in the order of the subresources in memory.
    virtual ddi::SubresourceInfo DescribeSubresource(uint32_t position) const = 0;

protected:
    ~MemoryResource() = default;
};

struct GpuCreateDesc {
    uint64_t size = 0;
    uint32_t alignment = 0;
    FlagSet<MemoryOption> options;
    FlagSet<MemoryUsage> usage;
    MemoryPurpose purpose = MemoryPurpose::Unspecified;
    SegmentList segments;
    void* userMemory = nullptr;

    const MemoryResource* resource = nullptr;
    uint32_t firstSubresource = 0;
    uint32_t subresourceCount = 0;
    bool isPlainBuffer = false;  // Describes itself as one linear subresource.
    ddi::RuntimeResourceHandle runtimeResource{};
    uint32_t tileSwizzle = 0;
    std::span<const uint8_t> privateBytes;

    // The pool that the allocation is to be a chunk of.
    VaPool* pool = nullptr;
    // 0 stands for the first GPU.
    uint32_t creationGpuMask = 0;
    uint32_t visibleGpuMask = 0;
    // What the kernel-mode driver keeps with the allocation, after the node word that the memory manager writes first.
    std::span<const std::byte> resourceData;
};

// An allocation that another device made.
struct GpuOpenDesc {
    uint64_t size = 0;
    ddi::RuntimeResourceHandle runtimeResource{};
    ddi::AllocationHandle allocation{};
    uint32_t priority = 0;
    uint32_t gpuIndex = 0;
    bool needsAddress = true;
    bool isApplicationManaged = false;
};

}  // namespace yub
