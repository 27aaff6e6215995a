#pragma once

// The private record of the first allocation of a resource that another device made, as the device reads it when it
// opens the resource: a head that describes the whole resource, then one record per subresource.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "support/bits.h"

namespace yub {

struct OpenedSubresourceRecord {
    uint32_t layoutCode;  // Converted into the layout's code.
    uint32_t dimension;   // 1, 2 or 3; read from the first record.
    uint32_t legacyFormat;
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch;  // In bytes.
    uint32_t rows;
    uint32_t depth;  // Or the slice count.
    uint32_t sliceSize;
    uint32_t offset;
    // Of a primary, in the first record.
    uint32_t primarySource;
    uint32_t refreshNumerator;
    uint32_t refreshDenominator;
    // Copied into the layout; the second-plane word leaves out that many 256-byte units.
    uint32_t shift;
    uint32_t wideOffsetLow;
    uint32_t wideOffsetHigh;
    uint32_t secondPlaneWord;
    uint32_t unused17;
    uint32_t packedTileWord;  // In the first record.
    // The low byte a signed tile index, -1 for none; it counts only with kHasTileIndex.
    uint32_t tileIndexWord;
    uint32_t unused20[4];

    static constexpr BitField<0, 8, int8_t> kTileIndex{};
    static constexpr uint32_t kHasTileIndex = 1u << 31;
    static constexpr int8_t kNoTileIndex = -1;

    uint64_t WideOffset() const { return Join64(wideOffsetLow, wideOffsetHigh); }
};
static_assert(sizeof(OpenedSubresourceRecord) == 0x60);
static_assert(offsetof(OpenedSubresourceRecord, primarySource) == 0x28 &&
              offsetof(OpenedSubresourceRecord, wideOffsetLow) == 0x38 &&
              offsetof(OpenedSubresourceRecord, packedTileWord) == 0x48 &&
              offsetof(OpenedSubresourceRecord, tileIndexWord) == 0x4C);

struct OpenedAllocationRecord {
    // Of `flags`: sizes and offsets are the 64-bit ones; the texture description (the words from
    // `subresourcesPerAllocation` on and the first subresource's dimension and format) is present.
    static constexpr uint32_t kWideSizes = 1u << 0;
    static constexpr uint32_t kTextureDescription = 1u << 2;
    // Of `placement`: the subresources give second-plane offsets; the resource is CPU accessible.
    static constexpr uint32_t kSecondPlaneOffsets = 1u << 23;
    static constexpr uint32_t kCpuAccess = 1u << 29;
    // Of `resourceFlags`: a cube of a two-dimensional record; the placements other than the default.
    static constexpr uint32_t kCube = 1u << 5;
    static constexpr uint32_t kDynamic = 1u << 18;
    static constexpr uint32_t kStaging = 1u << 19;
    // Of `primaryFlags`: the resource is a primary; a primary that scans out of two buffers.
    static constexpr uint32_t kPrimary = 1u << 0;
    static constexpr uint32_t kTwoScanoutBuffers = 1u << 13;

    uint32_t unused0;
    uint32_t flags;
    uint32_t unused2[2];
    uint32_t placement;
    uint32_t size;
    uint32_t alignment;
    uint32_t classBits;
    uint32_t unused8[16];
    uint32_t layoutWord;  // Handed to the layout and the memory object.
    uint32_t unused25;
    uint32_t wideSizeLow;
    uint32_t wideSizeHigh;
    uint32_t unused28[6];
    uint32_t subresourcesPerAllocation;
    uint32_t unused35;
    uint32_t resourceFlags;
    uint16_t samples;
    uint16_t sampleQuality;
    uint32_t mipLevels;
    uint32_t arraySize;
    uint32_t creationWord;  // Copied into the request's passed word.
    uint32_t unused41[9];
    uint32_t primaryFlags;

    uint64_t TotalSize() const { return flags & kWideSizes ? Join64(wideSizeLow, wideSizeHigh) : size; }
    uint64_t OffsetOf(const OpenedSubresourceRecord& subresource) const {
        return flags & kWideSizes ? subresource.WideOffset() : subresource.offset;
    }

    // The head of `bytes` and its subresource `index`, when `size` holds them.
    static std::optional<OpenedAllocationRecord> Read(const std::byte* bytes, uint64_t size) {
        if (!bytes || size < sizeof(OpenedAllocationRecord)) {
            return std::nullopt;
        }
        OpenedAllocationRecord head;
        std::memcpy(&head, bytes, sizeof head);
        return head;
    }
    static std::optional<OpenedSubresourceRecord> ReadSubresource(const std::byte* bytes, uint64_t size,
                                                                  uint32_t index) {
        const uint64_t at = sizeof(OpenedAllocationRecord) + uint64_t{index} * sizeof(OpenedSubresourceRecord);
        if (!bytes || size < at + sizeof(OpenedSubresourceRecord)) {
            return std::nullopt;
        }
        OpenedSubresourceRecord record;
        std::memcpy(&record, bytes + at, sizeof record);
        return record;
    }
};
static_assert(sizeof(OpenedAllocationRecord) == 0xCC);
static_assert(
    offsetof(OpenedAllocationRecord, placement) == 0x10 && offsetof(OpenedAllocationRecord, classBits) == 0x1C &&
    offsetof(OpenedAllocationRecord, layoutWord) == 0x60 && offsetof(OpenedAllocationRecord, wideSizeLow) == 0x68 &&
    offsetof(OpenedAllocationRecord, subresourcesPerAllocation) == 0x88 &&
    offsetof(OpenedAllocationRecord, resourceFlags) == 0x90 && offsetof(OpenedAllocationRecord, samples) == 0x94 &&
    offsetof(OpenedAllocationRecord, creationWord) == 0xA0 && offsetof(OpenedAllocationRecord, primaryFlags) == 0xC8);

}  // namespace yub
