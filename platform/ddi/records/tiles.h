#pragma once

#include <cstdint>

// What the runtime passes to map the tiles of reserved resources.
namespace yub::ddi {

struct TileCoordinate {
    bool operator==(const TileCoordinate&) const = default;

    uint32_t x;
    uint32_t y;
    uint32_t z;
    uint32_t subresource;
};

struct TileRegionSize {
    uint32_t tileCount;
    uint32_t useBox;
    uint32_t width;
    uint16_t height;
    uint16_t depth;
};

enum TileRangeFlag : uint32_t { kTileRangeNull = 1, kTileRangeSkip = 2, kTileRangeReuseSingle = 4 };

// Copies between a reserved resource and a buffer go from the buffer to the resource with this flag.
constexpr uint32_t kTileCopyFromBuffer = 1 << 1;

}  // namespace yub::ddi
