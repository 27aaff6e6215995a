#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"
#include "compiler/include/hw/sampler_descriptor.h"

namespace yub {

class HwlSurfaceMeta;

// An address with the tiling index of the surface it starts.
struct HwlPlaneEntry {
    uint64_t address = 0;
    uint32_t tilingIndex = 0;
};

// One mip level of a surface object, as the view packers read it.
struct HwlSurfaceLevel {
    enum Flag : uint32_t { Compressed = 1 };

    uint64_t size = 0;
    uint64_t address = 0;
    uint64_t secondPlaneAddress = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t pitch = 0;
    uint32_t alignedHeight = 0;
    uint32_t tilingIndex = 0;
    uint32_t tileSwizzle = 0;  // ORed into an address ÷ 256.
    uint32_t secondPlaneTilingIndex = 0;
    uint32_t tileMode = 0;
    uint32_t flags = 0;
};

// The surface object behind a view: its levels, its planes and its metadata.
struct HwlSurfaceObject {
    enum Flag : uint32_t {
        AlternatePlanes = 1u << 5,  // The alternate metadata plane and a second plane.
        // A whole-resource barrier waits for the colour targets' writes.
        ColorTargetBarrier = 1u << 6,
        OwnMetadataPackets = 1u << 12,
    };
    // The kind word of buffers.
    static constexpr uint32_t kBufferKind = 1;

    std::span<const HwlSurfaceLevel> levels;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t arraySize = 1;
    uint32_t mipCount = 1;
    uint32_t formatIndex = 0;
    uint32_t flags = 0;
    uint32_t kind = 0;
    uint32_t tilingWord = 0;
    std::array<std::span<const HwlPlaneEntry>, 3> planeTables;
    uint64_t alternateAddress = 0;
    // The separate metadata plane that a view may address by itself.
    HwlPlaneEntry metadataPlane;
    // Where the compression metadata of the main and of the alternate plane start.
    uint64_t metadataAddress = 0;
    uint64_t alternateMetadataAddress = 0;
    // The surface's metadata, which views of it address; null without.
    const HwlSurfaceMeta* meta = nullptr;
};

// An image view of a shader-resource or unordered-access kind.
struct HwlImageView {
    enum Flag : uint32_t {
        OneDimensional = 1u << 0,
        TwoDimensional = 1u << 1,
        ThreeDimensional = 1u << 2,
        Cube = 1u << 3,
        Multisampled = 1u << 4,
        UnorderedAccess = 1u << 5,  // Addresses the most-detailed mip alone.
        PitchExtent = 1u << 6,      // Width and height from the level's pitch and aligned height.
        Blocks = 1u << 7,           // Addresses blocks of 4 × 4 elements.
        ReinterpretElement = 1u << 8,
        MetadataPlane = 1u << 9,
        RecordSelects = 1u << 10,
    };

    const HwlSurfaceObject* resource = nullptr;
    uint32_t formatIndex = 0;
    uint32_t numberType = 0;
    uint32_t mostDetailedMip = 0;
    uint32_t mipCount = 1;
    float minLodClamp = 0.0f;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 1;
    uint32_t planeSelector = 0;  // 1: the second plane.
    std::array<uint32_t, 4> channelSelects{};
    uint32_t flags = 0;
};

struct HwlBufferView {
    enum Flag : uint32_t {
        Raw = 1u << 1,
        CountInElements = 1u << 4,
        Structured = 1u << 5,
        // The address comes from an entry of a plane table; the tables are tested first, second, third.
        SecondPlaneTable = 1u << 6,
        AlternateAllocation = 1u << 7,
        ThirdPlaneTable = 1u << 8,
        FirstPlaneTable = 1u << 9,
    };
    static constexpr unsigned kPlaneEntryShift = 10;  // Four bits.

    const HwlSurfaceObject* resource = nullptr;
    uint32_t formatIndex = 0;
    uint32_t numberType = 0;
    uint64_t firstElement = 0;
    uint32_t elementCount = 0;
    uint32_t structureStride = 0;
    uint32_t flags = 0;
};

struct HwlBufferRange {
    uint64_t address = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t stride = 0;
};

struct HwlIndexView {
    const HwlSurfaceObject* resource = nullptr;
    uint32_t formatIndex = 0;
    uint64_t firstIndex = 0;
    uint32_t size = 0;
    uint32_t indexSize = 0;
};

struct HwlSamplerRecord {
    enum Flag : uint32_t { Anisotropic = 1 << 0, UsesBorder = 1 << 1 };
    enum Border : uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2, Custom = 3 };

    uint32_t addressU = 0, addressV = 0, addressW = 0;
    uint32_t minFilter = 0, magFilter = 0, volumeFilter = 0, mipFilter = 0;
    uint32_t filterMode = 0;
    uint32_t comparisonPlusOne = 1;
    uint32_t maxAnisotropyCode = 0;
    float minLod = 0.0f, maxLod = 0.0f, lodBias = 0.0f;
    uint32_t borderColorType = 0;  // 3: the colour below, through the device's border-colour table.
    std::array<float, 4> borderColor{};
    uint32_t flags = 0;
};

// A view read back from its descriptor.
struct HwlDecodedView {
    enum Flag : uint32_t { Image = 1, Buffer = 2 };

    const HwlSurfaceObject* resource = nullptr;
    uint32_t formatIndex = 0;
    uint32_t numberType = 0;
    uint32_t count = 0;
    uint32_t reserved = 0;
    uint64_t firstElement = 0;  // Of an image: the first level in the low word, the first slice in the high one.
    uint32_t flags = 0;
    uint32_t stride = 0;
    std::array<uint32_t, 4> unused{};
};
static_assert(sizeof(HwlDecodedView) <= 64);

}  // namespace yub
