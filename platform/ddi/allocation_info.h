/*
 * Lays out a binary record that describes one allocation in fixed 32-bit words. AllocationInfo
 * embeds the AllocationHeader, with placement and kind, and a ResourceSummary for the resource as
 * a whole; a SubresourceInfo then gives the layout of one subresource. Sizes, counts and flags
 * inside the record tell a reader which parts are present. The assertions pin the sizes and some
 * offsets, so a field can't be added or widened without taking the space from an unused one.
 */
#pragma once

// The private data that goes with each allocation: an AllocationInfo, then its SubresourceInfo records.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ddi/adapter_info.h"

namespace yub::ddi {

// The low four bits are the allowed MemorySegments.
enum class PlacementFlag : uint32_t {
    // These start above the low four bits, so they can be combined with a segment mask in one
    // word.
    SecondaryHint = 0x100,
    Special = 0x200,
    Protected = 0x800,
    ExternalOnly = 0x1000,
    Addressable = 0x2000,
    ExternallyVisible = 0x4000,
    LevelHint = 0x200000,
    PlanarPrimary = 0x800000,
    UserMemory = 0x4000000,
    CpuVisible = 0x20000000,
    Shared = 0x80000000,
};

enum class AllocationKind : uint32_t {
    Unspecified = 0,
    Resource = 1,
    GeometryBuffer = 2,
    ConstantBuffer = 3,
    Texture = 4,
    Commands = 16,
    Shaders = 32,
    Descriptors = 48,
    Target = 53,
    SampledMultisampleTarget = 54,
    MultisampleTarget = 55,
    Scratch = 64,
    Primary = 72,
};

struct AllocationHeader {
    // Sets bits 0 and 2, clear of the two fields below, which take bits 3 to 6 and 7 to 14. A
    // Texture with no private bytes has 4 << 7 | 5 = 0x205.
    static constexpr uint32_t kFixedAttributes = 0b101;
    static constexpr BitField<3, 4> kPrivateByteCount{};
    static constexpr BitField<7, 8, AllocationKind> kKind{};
    static constexpr uint16_t kWriteWatch = 1 << 3;

    uint32_t size = sizeof(AllocationHeader);
    uint32_t unused1 = 0;
    uint32_t placement = 0;
    uint32_t unused3 = 0;
    uint32_t alignment = 0;
    uint32_t attributes = kFixedAttributes;
    std::array<uint8_t, 4> segmentOrder{};
    std::array<uint8_t, 4> segmentOrderCopy{};
    std::array<uint8_t, 56> privateBytes{};
    uint32_t tileSwizzle = 0;
    uint16_t unused23 = 0;
    uint16_t extraFlags = 0;
    // A plain uint64_t would raise the alignment to 8 and pad AllocationInfo from 196 to 200
    // bytes.
    Unaligned64 bytes{};
    uint32_t unused26[6] = {};
};
static_assert(sizeof(AllocationHeader) == 128 && offsetof(AllocationHeader, bytes) == 96);

struct ResourceSummary {
    static constexpr uint32_t kCube = 1 << 5;
    static constexpr uint32_t kPlainBuffer = 1 << 21;

    uint32_t flags = 0;
    // The two 16-bit counts share one word, which keeps the summary at 20 bytes without padding.
    uint16_t samples = 0;
    uint16_t sampleQuality = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    uint32_t structureStride = 0;
};

struct SubresourceInfo {
    static constexpr uint32_t kPrimary = 1 << 0;
    static constexpr uint32_t kInteropSurface = 1 << 4;
    static constexpr uint32_t kDisplayable = 1 << 10;
    static constexpr uint32_t kHasTileIndex = 1u << 31;
    static constexpr uint8_t kLinearTileIndex = 254;

    uint32_t size = sizeof(SubresourceInfo);
    uint32_t flags = 0;
    uint32_t tilingCode = 0;
    uint32_t dimensions = 0;
    uint32_t formatCode = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t paddedHeight = 0;
    uint32_t depth = 0;
    uint32_t rowBytes = 0;
    uint32_t unused11 = 0;
    uint32_t displaySource = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t swizzle = 0;
    Unaligned64 offset{};
    uint32_t tileWord = 0;
    uint32_t secondTileWord = 0;
    uint32_t deviceValue = 0;
    uint32_t tileIndex = 0;  // In the low byte, with kHasTileIndex.
    uint32_t unused22[2] = {};
};
static_assert(sizeof(SubresourceInfo) == 96 && offsetof(SubresourceInfo, tileIndex) == 84);

struct AllocationInfo {
    static constexpr uint32_t kHasHeader = 1 << 0;
    static constexpr uint32_t kHasSubresources = 1 << 2;
    static constexpr uint32_t kExtendedFormatCodes = 1 << 3;
    // A tail, where there is one, starts with its own size.
    static constexpr uint32_t kTailBytes = 276;

    // Unlike the sizes in the nested records this has no ready value, since it depends on what
    // follows. Three subresources directly behind the record, for example, end at 196 + 3 * 96 =
    // 484.
    uint32_t size = 0;
    // Only the header is announced at first. Code that appends subresources has to add
    // kHasSubresources and set subresourceCount.
    uint32_t flags = kHasHeader;
    AllocationHeader header;
    uint32_t subresourceCount = 0;
    uint32_t unused35 = 0;
    ResourceSummary summary;
    uint32_t unused41[3] = {};
    uint32_t tailOffset = 0;
    uint32_t unused45[4] = {};
};
static_assert(sizeof(AllocationInfo) == 196 && offsetof(AllocationInfo, tailOffset) == 44 * 4);

}  // namespace yub::ddi
