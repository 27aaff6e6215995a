/*
 * Converts between tile coordinates, flat tile indices and GPU addresses for a resource made of 64
 * KiB tiles. Create fills the grid of each unpacked mip and the tile count of a slice once from
 * the layout, and the other methods only read them. TileIndex and TileCoordinate walk a slice in
 * the same order, unpacked mips first and packed tiles last, so a change to one needs the same
 * change in the other.
 */
#include "driver/device/tiles/tiling_info.h"
#include "support/bits.h"

#include <algorithm>

namespace yub {
namespace {

constexpr uint32_t kPackedMemoryKind = 786;

uint32_t CeilDiv(uint32_t value, uint32_t divisor) {
    return divisor == 0 ? 0 : (value + divisor - 1) / divisor;
}

}  // namespace

HResult TilingInfo::Create(HwlContextServices& context, const HwlResourceLayout& layout, uint32_t gpu, uint64_t base,
                           UniquePtr<TilingInfo>& out) {
    out = New<TilingInfo>();
    if (!out) {
        return kOutOfMemory;
    }
    TilingInfo& info = *out;
    info.mipCount_ = std::max(layout.input.mipCount, 1u);
    info.sliceCount_ = std::max(layout.input.arraySize, 1u);
    // The clamp keeps the subtraction from wrapping when the layout reports more packed mips than
    // there are mips. With 4 mips of which 2 are packed, mips 0 and 1 are unpacked.
    info.unpackedMips_ = info.mipCount_ - std::min(layout.packedMipCount, info.mipCount_);
    info.packedTiles_ = layout.packedTileCount;
    info.tileWidth_ = layout.tileWidth;
    info.tileHeight_ = layout.tileHeight;
    std::ranges::copy(layout.layoutWords, info.layoutWords_);
    if (!info.subresources_.Assign(layout.tiledSubresources) || !info.mips_.Resize(info.unpackedMips_)) {
        out = nullptr;
        return kOutOfMemory;
    }
    // The layout's addresses are relative to the resource; from here on TileAddress can use them
    // as they are.
    for (HwlTiledSubresource& entry : info.subresources_) {
        entry.gpuAddress += base;
    }
    uint32_t tiles = info.packedTiles_;
    // Only the first slice's entries are read, so every slice shares one grid. A 1000 x 500 mip
    // with 256 x 256 tiles takes 4 across and 2 down, 8 tiles.
    for (uint32_t mip = 0; mip < info.unpackedMips_ && mip < info.subresources_.size(); ++mip) {
        const HwlTiledSubresource& entry = info.subresources_[mip];
        info.mips_[mip] = {CeilDiv(entry.width, layout.tileWidth), CeilDiv(entry.height, layout.tileHeight)};
        tiles += info.mips_[mip].across * info.mips_[mip].down;
    }
    // The layout's own count wins; the sum is used only when it gives none.
    info.tilesPerSlice_ = layout.tilesPerSlice != 0 ? layout.tilesPerSlice : tiles;
    info.totalTiles_ = info.tilesPerSlice_ * info.sliceCount_;
    if (layout.packedMipSize != 0 || layout.packedMipCount != 0) {
        const HwlMemoryRequest request = {.size = std::max<uint64_t>(layout.packedMipSize, kTileBytes),
                                          .alignment = 1u << layout.alignmentShift,
                                          .memoryFlags = kPackedMemoryKind,
                                          .creationGpuMask = 1u << gpu,
                                          .visibleGpuMask = 1u << gpu};
        const HResult result = ToHresult(context.CreateMemory(request, info.packedMemory_));
        if (Failed(result) || !info.packedMemory_) {
            out = nullptr;
            return Failed(result) ? result : kOutOfMemory;
        }
    }
    return kOk;
}

bool TilingInfo::IsInside(const ddi::TileCoordinate& coordinate) const {
    if (coordinate.subresource >= mipCount_ * sliceCount_) {
        return false;
    }
    const uint32_t mip = coordinate.subresource % mipCount_;
    if (mip < unpackedMips_) {
        return coordinate.x < mips_[mip].across && coordinate.y < mips_[mip].down;
    }
    return coordinate.x < packedTiles_ && coordinate.y == 0 && coordinate.z == 0;
}

uint32_t TilingInfo::FirstTileOfSubresource(uint32_t subresource) const {
    const uint32_t slice = subresource / mipCount_;
    const uint32_t mip = subresource % mipCount_;
    uint32_t first = slice * tilesPerSlice_;
    // Stopping at unpackedMips_ gives all packed mips of a slice the same first tile. With 4 mips,
    // 2 unpacked of 8 and 2 tiles, and 11 tiles per slice, subresources 6 and 7 both start at 11 +
    // 8 + 2 = 21.
    for (uint32_t before = 0; before < std::min(mip, unpackedMips_); ++before) {
        first += mips_[before].across * mips_[before].down;
    }
    return first;
}

uint32_t TilingInfo::TileIndex(const ddi::TileCoordinate& coordinate) const {
    if (!IsInside(coordinate)) {
        return kNotInside;
    }
    const uint32_t first = FirstTileOfSubresource(coordinate.subresource);
    if (IsPacked(coordinate.subresource)) {
        return first + coordinate.x;
    }
    return first + coordinate.y * mips_[coordinate.subresource % mipCount_].across + coordinate.x;
}

ddi::TileCoordinate TilingInfo::TileCoordinate(uint32_t index) const {
    const uint32_t slice = tilesPerSlice_ == 0 ? 0 : index / tilesPerSlice_;
    uint32_t rest = tilesPerSlice_ == 0 ? index : index % tilesPerSlice_;
    // In that same layout index 20 is slice 1, rest 9; mip 0 takes 8, which leaves tile 1 of mip
    // 1, subresource 5. A mip without tiles is passed over before its width can divide.
    for (uint32_t mip = 0; mip < unpackedMips_; ++mip) {
        const uint32_t count = mips_[mip].across * mips_[mip].down;
        if (rest < count) {
            return {rest % mips_[mip].across, rest / mips_[mip].across, 0, slice * mipCount_ + mip};
        }
        rest -= count;
    }
    // What remains counts packed tiles, named through the slice's first packed mip.
    return {rest, 0, 0, slice * mipCount_ + unpackedMips_};
}

uint32_t TilingInfo::CountTiles(uint32_t regionCount, const ddi::TileCoordinate* starts,
                                const ddi::TileRegionSize* sizes) const {
    uint32_t total = 0;
    for (uint32_t region = 0; region < regionCount; ++region) {
        const ddi::TileCoordinate start = starts ? starts[region] : ddi::TileCoordinate{};
        // The first region that starts outside ends the count, so later regions add nothing even
        // if they are inside.
        if (!IsInside(start)) {
            break;
        }
        total += sizes ? sizes[region].tileCount : totalTiles_;
    }
    return total;
}

uint64_t TilingInfo::TileAddress(const ddi::TileCoordinate& coordinate) const {
    const uint32_t subresource = coordinate.subresource;
    if (IsPacked(subresource)) {
        // Packed tiles are addressed from the slice's first packed mip, whichever packed mip was
        // named: with 4 mips and 2 unpacked, subresource 7 uses the address of 6.
        const uint32_t firstPacked = subresource - subresource % mipCount_ + unpackedMips_;
        const uint64_t base = firstPacked < subresources_.size() ? subresources_[firstPacked].gpuAddress : 0;
        return base + uint64_t{coordinate.x} * kTileBytes;
    }
    const uint64_t base = subresource < subresources_.size() ? subresources_[subresource].gpuAddress : 0;
    const uint32_t across = mips_[subresource % mipCount_].across;
    // Widened before multiplying, as byte offsets can pass 32 bits. In a mip 4 tiles across, tile
    // x 1, y 2 is number 9, at 589824 bytes.
    return base + (uint64_t{coordinate.y} * across + coordinate.x) * kTileBytes;
}

}  // namespace yub
