#pragma once

// The records through which the device creates, lays out, copies and presents its resources.

#include <array>
#include <cstdint>

#include "driver/device/layers/device_layer.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/handles.h"

namespace yub {

class DeviceResource;
class Subresource;

enum class ResourceKind : uint32_t { None = 0, Buffer = 1, Texture1d = 2, Texture2d = 3, Texture3d = 4, Cube = 5 };

// How the application means to use the resource's memory.
namespace placement {
constexpr uint32_t kDefault = 1 << 0;
constexpr uint32_t kImmutable = 1 << 1;
constexpr uint32_t kDynamic = 1 << 2;
constexpr uint32_t kStaging = 1 << 3;
constexpr uint32_t kCpuCached = 1 << 4;
// Passed on to the memory object as its second flag word.
constexpr uint32_t kFlaggedMemory = 1 << 5;
}  // namespace placement

namespace bind {
constexpr uint32_t kVertexBuffer = 1 << 0;
constexpr uint32_t kIndexBuffer = 1 << 1;
constexpr uint32_t kConstantBuffer = 1 << 2;
constexpr uint32_t kShaderResource = 1 << 3;
constexpr uint32_t kStreamOutput = 1 << 4;
constexpr uint32_t kRenderTarget = 1 << 5;
constexpr uint32_t kDepthStencil = 1 << 6;
constexpr uint32_t kUnorderedAccess = 1 << 7;
// Placed and compressed like a render target.
constexpr uint32_t kTargetLike = 1 << 8;
constexpr uint32_t kMultimediaA = 1 << 9;
constexpr uint32_t kMultimediaB = 1 << 10;
constexpr uint32_t kMultimediaC = 1 << 11;
constexpr uint32_t kMultimedia = kMultimediaA | kMultimediaB | kMultimediaC;
}  // namespace bind

namespace cpu_access {
constexpr uint32_t kRead = 1 << 0;
constexpr uint32_t kWrite = 1 << 1;
}  // namespace cpu_access

// The miscellaneous flags of a creation request, which the resource keeps as its flag word.
namespace resource_flag {
constexpr uint32_t kShared = 1 << 1;
// Kept out of draws, copies and maps while the device's policy says so.
constexpr uint32_t kFlagged = 1 << 7;
constexpr uint32_t kNeedsBacking = 1 << 9;
constexpr uint32_t kCrossQueue = 1 << 11;
}  // namespace resource_flag

// Set by the device on the way to the resource.
namespace creation_flag {
constexpr uint32_t kFirstPrimary = 1 << 1;
constexpr uint32_t kPlanar = 1 << 2;
constexpr uint32_t kPrimaryOnly = 1 << 3;
constexpr uint32_t kArrangedPlanes = 1 << 4;
constexpr uint32_t kMultimedia = 1 << 5;
// Bits 6 to 10 go to the memory record's bits 16 to 20.
constexpr uint32_t kPaddedSubresources = 1 << 6;
constexpr uint32_t kSingleUnit4K = 1 << 7;
constexpr uint32_t kSystemDomain = 1 << 8;
constexpr uint32_t kMemoryBitsShift = 6;
constexpr uint32_t kMemoryBitsMask = 0x1F << kMemoryBitsShift;
// Carried to the description only with memory of the resource's own.
constexpr uint32_t kCarriedWithOwnMemory = 1 << 9;
// Set for a resource's child surface.
constexpr uint32_t kChildSurface = 1 << 10;
// The request names its own domains, compression mask and alignment.
constexpr uint32_t kOwnPlacement = 1 << 11;
// Passed on to the memory request, which nothing here reads.
constexpr uint32_t kMemoryPassOn = 1 << 12;
constexpr uint32_t kLocalDynamicBuffers = 1 << 13;
// Carried to the description: a shared resource takes no special placement.
constexpr uint32_t kNoSharedSpecialPlacement = 1 << 14;
constexpr uint32_t kSpecialDomains = 1 << 15;
// Carried to the description of a resource bound as depth and stencil.
constexpr uint32_t kCarriedForDepthStencil = 1 << 16;
}  // namespace creation_flag

namespace sharing {
constexpr uint32_t kInternal = 1 << 0;
constexpr uint32_t kOpensShared = 1 << 1;
}  // namespace sharing

// Map types as the runtime numbers them.
enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

// Flag filters of the profile's rules and the memory objects.
uint32_t KeepLow12Bits(uint32_t word);
uint32_t KeepLow10Bits(uint32_t word);

// The extents of one subresource, as given and as allocated.
struct SubresourceExtent {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t allocatedWidth = 0;
    uint32_t allocatedHeight = 0;
    uint32_t allocatedDepth = 0;
};

// One record per subresource, at mip + slice × mips; values that halve to 0 are stored as 1. A null table does
// nothing; the table holds arraySize × mipLevels records (each 0 counting as 1).
void FillSubresourceExtents(uint32_t arraySize, uint32_t mipLevels, uint32_t width, uint32_t height, uint32_t depth,
                            SubresourceExtent* table);

struct InitialData {
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// What a display's primary surface is.
struct PrimaryDesc {
    static constexpr uint32_t kValid = 1 << 0;
    static constexpr uint32_t kFlipChain = 1 << 1;
    static constexpr uint32_t kPlanar = 1 << 2;
    // The scan-out words that mark a rotated scan-out.
    static constexpr uint32_t kFirstRotatedScanout = 2;
    static constexpr uint32_t kLastRotatedScanout = 3;

    bool HasRotatedScanout() const { return scanout >= kFirstRotatedScanout && scanout <= kLastRotatedScanout; }

    uint32_t flags = 0;
    uint32_t source = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ddi::DxgiFormat format{};
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t scanout = 0;
    uint32_t buffers = 1;
    uint32_t reserved[2] = {};
};

// What the runtime, or the device itself, asks a resource to be.
struct ResourceRequest {
    SubresourceExtent* extents = nullptr;
    const InitialData* initialData = nullptr;
    ResourceKind kind = ResourceKind::None;
    uint32_t hardwareWord = 0;
    PrimaryDesc* primary = nullptr;
    uint32_t placement = 0;
    uint32_t bind = 0;
    uint32_t cpuAccess = 0;
    uint32_t miscFlags = 0;
    uint32_t creationFlags = 0;
    uint32_t sharing = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    ddi::DxgiFormat format{};
    uint32_t sampleCount = 0;
    uint32_t sampleQuality = 0;
    uint32_t passedWord = 0;
    const uint32_t* tileWord = nullptr;
    DeviceResource* opened = nullptr;
    const SegmentList* ownDomains = nullptr;
    const uint32_t* ownCompressionMask = nullptr;
    uint32_t ownAlignment = 0;
    ddi::RuntimeResourceHandle runtimeResource{};
    uint32_t runtimeWord = 0;
    uint32_t memoryWord = 0;
    uint32_t memoryAlignment = 0;
};

namespace desc_flag {
// All subresources share one memory unit, in the order of the description's table.
constexpr uint32_t kPacked = 1 << 0;
constexpr uint32_t kPrimary = 1 << 1;
constexpr uint32_t kPlanar = 1 << 2;
constexpr uint32_t kPrimaryOnly = 1 << 3;
constexpr uint32_t kNotDynamic = 1 << 4;
constexpr uint32_t kWholeResourceMemory = 1 << 5;
constexpr uint32_t kShareable = 1 << 6;
constexpr uint32_t kShaderVisible = 1 << 7;
constexpr uint32_t kPadded = 1 << 8;
constexpr uint32_t kSingleUnit4K = 1 << 9;
constexpr uint32_t kSystemDomain = 1 << 10;
// The creation flag kCarriedWithOwnMemory.
constexpr uint32_t kCarriedWithOwnMemory = 1 << 11;
// Set for a resource's child surface.
constexpr uint32_t kChildSurface = 1 << 12;
// A shared resource takes no special placement.
constexpr uint32_t kNoSharedSpecialPlacement = 1 << 13;
constexpr uint32_t kRotatedPrimary = 1 << 14;
constexpr uint32_t kPrimaryPlanesBit = 1 << 15;
// The creation flag kCarriedForDepthStencil.
constexpr uint32_t kCarriedForDepthStencil = 1 << 16;
}  // namespace desc_flag

// How a planar surface keeps its second plane.
enum class PlaneArrangement : uint32_t { None = 0, BelowFirst = 1, Described = 2 };

// What every operation on a resource reads of it. The hardware layer's factory makes it and may add to it.
struct ResourceDescription {
    virtual ~ResourceDescription();

    bool IsPlanar() const { return (flags & desc_flag::kPlanar) && !(flags & desc_flag::kPrimaryOnly); }
    bool IsPrimary() const { return flags & desc_flag::kPrimary; }
    // The subresource at a position of the memory order.
    uint32_t Ordered(uint32_t position) const { return order ? order[position] : position; }

    uint32_t flags = 0;
    ResourceKind kind = ResourceKind::None;
    uint32_t placement = 0;
    uint32_t bind = 0;
    uint32_t cpuAccess = 0;
    uint32_t subresourceCount = 0;
    ddi::DxgiFormat format{};
    uint32_t bitsPerElement = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    uint32_t sampleCount = 0;
    std::array<ddi::DxgiFormat, 2> planeFormats{};
    uint32_t planeCount = 1;
    // 0: each subresource with all its planes; otherwise each plane over all subresources.
    uint32_t planeMajor = 0;
    uint32_t sampleQuality = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t primaryFlags = 0;
    uint32_t primarySource = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t passedWord = 0;
    uint32_t tileWord = 0;
    PlaneArrangement planeArrangement = PlaneArrangement::None;
    uint32_t planeGap = 0;
    uint32_t hardwareWord = 0;
    // Private heap; one entry per subresource.
    uint32_t* order = nullptr;
};

// The layout question for one subresource.
struct LayoutRequest {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mip = 0;
    uint32_t slice = 0;
    uint32_t plane = 0;
    uint32_t compressionMask = 0;
};

namespace layout_flag {
constexpr uint32_t kClosesUnit = 1 << 0;
constexpr uint32_t kLinear = 1 << 1;
constexpr uint32_t kStaged = 1 << 2;
}  // namespace layout_flag

// The layout of one subresource, as the hardware layer computes it.
struct SubresourceLayout {
    static constexpr uint32_t kCpuWritable = 1 << 0;  // Of `access`.

    uint64_t totalSize = 0;
    uint64_t sliceSize = 0;
    uint32_t rowPitch = 0;
    uint32_t flags = 0;
    uint32_t pitchElements = 0;
    uint32_t rows = 0;
    uint32_t slices = 0;
    uint32_t alignment = 0;
    uint32_t memoryWord = 0;
    uint32_t code = 0;
    uint32_t shift = 0;
    uint64_t secondPlaneOffset = 0;
    uint32_t secondPlaneRow = 0;
    int32_t tileIndex = -1;
    uint32_t access = 0;
    // The tile swizzle of the subresource's address.
    uint32_t swizzle = 0;
    // The bits of the plane's elements where they are not those of the resource's format; 0 for those.
    uint32_t bitsPerElement = 0;
};

// A memory unit while its subresources are laid out: the creation descriptor of its memory, with the size as the
// running offset.
struct ResourceMemoryRecord {
    GpuCreateDesc desc;
    uint32_t layoutWord = 0;
    uint32_t firstPosition = 0;
    uint32_t closed = 0;
    DeviceResource* resource = nullptr;
};

// What a copy between two subresources moves.
struct CopyDesc {
    static constexpr uint32_t kPresent = 1 << 0;
    static constexpr uint32_t kRegularPath = 1 << 1;
    static constexpr uint32_t kConditional = 1 << 2;
    static constexpr uint32_t kFiltered = 1 << 3;
    static constexpr uint32_t kDestinationFloat = 1 << 4;
    static constexpr uint32_t kSourceFloat = 1 << 5;
    static constexpr uint32_t kFromCpu = 1 << 6;
    static constexpr uint32_t kOverlapping = 1 << 10;

    // A source in CPU memory.
    struct CpuSource {
        const void* data = nullptr;
        uint32_t unused[2] = {};
        uint32_t rowPitch = 0;
        uint32_t depthPitch = 0;
    };

    Subresource* destination = nullptr;
    ddi::Box destinationBox{};
    Subresource* source = nullptr;
    ddi::Box sourceBox{};
    uint32_t flags = 0;
    uint32_t word = 1;
    const CpuSource* cpuSource = nullptr;
};

// What a copy between a box of a subresource and GPU memory without a resource of its own moves. The memory holds
// the box's rows and slices from `offset` on, at the pitches given (0: one right after the other).
struct BufferCopyDesc {
    // The box goes into the memory; otherwise the memory goes into the box.
    static constexpr uint32_t kToMemory = 1 << 3;

    uint32_t flags = 0;
    GpuMemoryObject* memory = nullptr;
    uint64_t offset = 0;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    Subresource* subresource = nullptr;
    ddi::Box box{};
};

// What a copy between resources reads of the compression metadata that a subresource's memory carries: its scheme,
// its state and the memory of each of its parts.
struct CopyMetadata {
    static constexpr uint32_t kPartCount = 4;
    // The state in which the memory alone holds the contents, whatever the metadata says.
    static constexpr uint32_t kExpanded = 3;

    struct Part {
        GpuMemoryObject* memory = nullptr;
        uint64_t offset = 0;
        uint64_t size = 0;
    };

    bool present = false;
    uint32_t kind = 0;
    uint32_t state = 0;
    // Its layout keeps the metadata valid whatever is written into the memory.
    bool layoutKeepsMetadata = false;
    std::array<Part, kPartCount> parts{};
};

// The metadata state of a subresource: what its memory holds whatever its compression metadata says. A subresource
// starts unset; a copy or a view that reads past the metadata sets it.
namespace metadata_state {
constexpr uint32_t kUnset = 0;
// The memory holds the depth plane, or the stencil plane, of a depth resource whose stencil keeps metadata of its own.
constexpr uint32_t kDepthPlane = 1;
constexpr uint32_t kStencilPlane = 2;
constexpr uint32_t kExpanded = CopyMetadata::kExpanded;
}  // namespace metadata_state

// A box of CPU data for a subresource, as the upload paths take it.
struct UploadRecord {
    Subresource* subresource = nullptr;
    ddi::Box box{};
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    // Subject to the device's condition object.
    bool conditional = false;
};

struct ResolveRecord {
    uint32_t conditional = 0;
    Subresource* destination = nullptr;
    Subresource* source = nullptr;
    ddi::DxgiFormat format{};
};

// The record of the present-time copy.
struct PresentCopyRecord {
    static constexpr uint32_t kFilterFree = 1 << 0;
    static constexpr uint32_t kScaling = 1 << 1 | 1 << 2;
    static constexpr uint32_t kPresent = 1 << 3;
    static constexpr uint32_t kFiltered = 1 << 4;
    static constexpr uint32_t kWholeSource = 1 << 5;

    DeviceResource* destination = nullptr;
    uint32_t destinationIndex = 0;
    ddi::Rect destinationRect{};
    DeviceResource* source = nullptr;
    uint32_t sourceIndex = 0;
    ddi::Rect sourceRect{};
    uint32_t flags = 0;
    uint32_t word = 1;
};

// A present as the runtime asks it.
struct PresentRecord {
    static constexpr uint32_t kAllowFlagged = 1 << 1;
    static constexpr uint32_t kSecondViewOnly = 1 << 2;
    static constexpr uint32_t kFirstViewOnly = 1 << 3;
    static constexpr uint32_t kSyncedSlot = 1 << 28;
    static constexpr uint32_t kClearSource = 1 << 29;
    static constexpr uint32_t kNoOverlay = 1 << 30;
    static constexpr uint32_t kNoRuntimeCall = 1u << 31;

    // Of a list present.
    struct ListEntry {
        uint32_t unused0[2] = {};
        DeviceResource* source = nullptr;
        uint32_t subresource = 0;
        uint32_t unused4[24] = {};
    };

    DeviceResource* source = nullptr;
    DeviceResource* destination = nullptr;
    uint32_t destinationIndex = 0;
    void* presentContext = nullptr;
    uint32_t flags = 0;
    uint32_t allowedWord = 0;
    DeviceResource* const* sources = nullptr;
    uint32_t sourceCount = 0;
    uint32_t listCount = 0;
    const ListEntry* list = nullptr;
};

// New memory for a subresource that the CPU overwrites whole.
struct RenameRecord {
    static constexpr uint32_t kRename = 1 << 0;

    uint32_t flags = 0;
    RingAdvance advance;
};

// Allocations that another process or device made, which a resource is to stand for.
struct AllocationOpenArgs {
    struct Allocation {
        ddi::AllocationHandle handle = 0;
        const std::byte* privateData = nullptr;
        uint32_t privateSize = 0;
    };

    uint32_t count = 0;
    const Allocation* allocations = nullptr;
};

}  // namespace yub
