#include "driver/core/surface_export.h"

#include <algorithm>
#include <array>
#include <span>

#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kLastFormat = 38;
constexpr uint32_t kLastPlainKind = 6;
constexpr uint32_t kPlanarKind = 7;
constexpr uint32_t kExportedPlanarKind = 8;

// Where each of the eight tiling fields goes in the packed word, in the order the surface keeps them.
struct TilingFieldPlace {
    uint32_t first;
    uint32_t count;
};
constexpr std::array<TilingFieldPlace, 8> kTilingFieldPlaces = {
    {{0, 3}, {3, 3}, {6, 3}, {9, 3}, {12, 4}, {23, 5}, {20, 3}, {16, 4}}};

uint32_t PackTiling(const std::array<uint32_t, 8>& fields) {
    uint32_t word = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        word |= (fields[i] & LowMask(kTilingFieldPlaces[i].count)) << kTilingFieldPlaces[i].first;
    }
    return word;
}

// A bit of one of the surface's flag words and the bit of the exported flags that it sets.
struct FlagBitMove {
    uint32_t from;
    uint32_t to;
};
constexpr FlagBitMove kPrimaryFlagMoves[] = {{0, 6}, {1, 5}};
constexpr FlagBitMove kSecondaryFlagMoves[] = {{1, 8}, {2, 9}, {6, 10}, {3, 11}, {8, 14}, {7, 15}, {9, 16}, {10, 17}};
// The dimensions, 1 to 4, each set the exported bit of their own number.
constexpr uint32_t kFirstFlaggedDimension = 1;
constexpr uint32_t kLastFlaggedDimension = 4;

uint32_t MoveFlagBits(uint32_t word, std::span<const FlagBitMove> moves) {
    uint32_t flags = 0;
    for (const FlagBitMove& move : moves) {
        flags |= (word >> move.from & 1) << move.to;
    }
    return flags;
}

uint32_t ExportFlags(const SurfaceExportSource& s) {
    uint32_t flags = MoveFlagBits(s.primaryFlags, kPrimaryFlagMoves);
    if (s.dimension >= kFirstFlaggedDimension && s.dimension <= kLastFlaggedDimension) {
        flags |= 1u << s.dimension;
    }
    return flags | MoveFlagBits(s.secondaryFlags, kSecondaryFlagMoves);
}

// The layout's tile modes that the exported record names as they are; one more is renumbered, and every other
// mode is exported as mode 1.
constexpr std::array<uint32_t, 10> kModesExportedUnchanged = {0, 2, 3, 4, 7, 12, 13, 16, 17, 22};
constexpr uint32_t kRenumberedMode = 19;
constexpr uint32_t kRenumberedModeExported = 21;
constexpr uint32_t kOtherModesExported = 1;

uint32_t ExportTileMode(uint32_t mode) {
    if (std::ranges::find(kModesExportedUnchanged, mode) != kModesExportedUnchanged.end()) {
        return mode;
    }
    return mode == kRenumberedMode ? kRenumberedModeExported : kOtherModesExported;
}

}  // namespace

HwlStatus MapSurfaceFormatAndKind(SurfaceFormatAndKind& out, uint32_t format, uint32_t kind) {
    HwlStatus status = HwlStatus::Ok;
    if (format <= kLastFormat) {
        out.format = format;
    } else {
        status = HwlStatus::MissingData;
    }
    if (kind <= kLastPlainKind) {
        out.kind = kind;
    } else if (kind == kPlanarKind) {
        out.kind = kExportedPlanarKind;
    } else {
        status = HwlStatus::MissingData;
    }
    return status;
}

HwlStatus ExportSurfaceDesc(const SurfaceExportSource& s, ExportedSurface& out) {
    SurfaceFormatAndKind pair;
    const HwlStatus status = MapSurfaceFormatAndKind(pair, s.format, s.hasSecondPlane ? kPlanarKind : s.kind);
    ExportedSubresource* subresources = out.subresources;
    out = {.address = s.baseAddress,
           .format = pair.format,
           .kind = pair.kind,
           .bytesPerElement = s.bitsPerElement / 8,
           .width = s.width,
           .height = s.height,
           .depth = s.depth,
           .levelCount = s.levelCount,
           .arraySize = s.arraySize,
           .sampleFactor = s.multisampled ? 2u : 1u,
           .descriptionWords = s.descriptionWords,
           .alignment = 1u << s.alignmentExponent,
           .lastDescriptionWord = s.lastDescriptionWord,
           .subresourceCount = s.subresourceCount,
           .subresources = subresources,
           .tiling = PackTiling(s.tilingFields),
           .flags = ExportFlags(s)};
    if (s.levelCount == 0 || !subresources) {
        return status;
    }
    for (uint32_t index = 0; index < s.subresourceCount; ++index) {
        const uint32_t level = index % s.levelCount;
        const uint32_t slice = index / s.levelCount;
        if (level >= s.levels.size()) {
            return HwlStatus::MissingData;
        }
        const SurfaceExportSource::Level& layout = s.levels[level];
        const uint64_t step = s.interleavesPlanes ? layout.sliceSize + layout.secondPlaneSliceSize : layout.sliceSize;
        ExportedSubresource& record = subresources[index];
        record = {.sizeWords = layout.sizeWords,
                  .offset = s.baseAddress + layout.offset + slice * step,
                  .layoutWords = layout.layoutWords,
                  .tileMode = ExportTileMode(layout.tileMode)};
        if (s.hasSecondPlane) {
            const uint64_t planeStep = s.interleavesPlanes ? step : layout.secondPlaneSliceSize;
            record.secondPlaneOffset = s.baseAddress + layout.secondPlaneOffset + slice * planeStep;
        }
    }
    return status;
}

}  // namespace yub
