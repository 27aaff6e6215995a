#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/hwl_status.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {

class HwlLayoutService;

// What the layout computation is asked: a resource description in the hardware layer's terms.
struct HwlLayoutInput {
    enum Usage : uint32_t {
        RenderTarget = 0x1,
        DepthStencil = 0x2,
        UnorderedAccess = 0x4,
        ReadableDepth = 0x20,
        Default = 0x40,
        DepthCompression = 0x80,
        ColorCompression = 0x100,
        ReadableCompression = 0x200,
        FastClear = 0x400,
        Hinted = 0x1000,
        StandardSwizzleDenied = 0x4000,
    };

    const HwlLayoutService* addressing = nullptr;
    uint32_t reserved1 = 0;
    uint64_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t arraySize = 1;
    uint32_t mipCount = 1;
    uint32_t sampleCount = 1;
    uint32_t quality = 0;
    uint32_t hintValue = 0;
    uint32_t reserved11 = 0;
    uint32_t hintCount = 0;
    uint32_t reserved13 = 0;
    uint32_t dimension = 0;
    uint32_t layout = 0;
    uint32_t dataFormat = 0;
    uint32_t numberFormat = 0;
    uint32_t usage = 0;
};

// Where a tile-mapped subresource lies, for the tile mappings.
struct HwlTiledSubresource {
    uint64_t gpuAddress = 0;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// What the layout computation answers.
struct HwlResourceLayout {
    static constexpr uint32_t kNoTileIndex = 0xFFFFFFFF;
    static constexpr uint32_t kLinearTileIndex = 0xFFFFFFFE;
    enum Flag : uint32_t { SecondPlane = 0x20, ReadableCompression = 0x200 };

    HwlLayoutInput input;
    uint64_t size = 0;
    uint64_t packedMipSize = 0;
    uint32_t alignment = 0;
    uint32_t secondAlignment = 0;
    uint32_t alignmentShift = 16;
    uint32_t tileIndex = kNoTileIndex;
    uint64_t placementOffset = 0;
    uint64_t address = 0;
    uint64_t secondAddress = 0;
    uint32_t flags = 0;
    // The resource has no memory of its own: its tiles are mapped to heaps.
    bool reserved = false;
    std::span<const HwlSubresourceRecord> subresources;

    // Of reserved resources.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t packedMipCount = 0;
    uint32_t packedTileCount = 0;
    uint32_t tilesPerSlice = 0;
    uint32_t layoutWords[2] = {};
    std::span<const HwlTiledSubresource> tiledSubresources;
};

HwlStatus HwlComputeResourceLayout(const HwlLayoutService& addressing, HwlResourceLayout& layout);

}  // namespace yub
