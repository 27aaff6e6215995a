/*
 * Checks how a surface's layout is exported as flat records, first the format and kind alone, then
 * a whole surface with levels, slices and a second plane. The second test changes one source step
 * by step and exports into the same records, so each step inherits what the one before left. The
 * expected values follow from the source's offsets and sizes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/surface_export.h"

namespace yub {
namespace {

TEST(SurfaceExport, MapsFormatsAndKinds) {
    SurfaceFormatAndKind pair;
    EXPECT_EQ(MapSurfaceFormatAndKind(pair, 38, 7), HwlStatus::Ok);
    EXPECT_EQ(pair.format, 38u);
    EXPECT_EQ(pair.kind, 8u);
    // The halves are mapped independently: kind 3 arrives although format 39 fails, and format 5
    // although kind 9 does.
    EXPECT_EQ(MapSurfaceFormatAndKind(pair, 39, 3), HwlStatus::MissingData);
    EXPECT_EQ(pair.kind, 3u);
    EXPECT_EQ(MapSurfaceFormatAndKind(pair, 5, 9), HwlStatus::MissingData);
    EXPECT_EQ(pair.format, 5u);
}

TEST(SurfaceExport, ListsSubresourcesLevelByLevelWithinEachSlice) {
    const SurfaceExportSource::Level levels[] = {
        {.offset = 0x000, .secondPlaneOffset = 0x800, .sliceSize = 0x100, .secondPlaneSliceSize = 0x40, .tileMode = 19},
        {.offset = 0x200, .secondPlaneOffset = 0x900, .sliceSize = 0x40, .secondPlaneSliceSize = 0x10, .tileMode = 5},
        {.offset = 0x300, .secondPlaneOffset = 0xA00, .sliceSize = 0x10, .secondPlaneSliceSize = 0x4, .tileMode = 2},
    };
    SurfaceExportSource surface = {.baseAddress = 0x10000,
                                   .format = 4,
                                   .kind = 1,
                                   .bitsPerElement = 32,
                                   .levelCount = 3,
                                   .arraySize = 2,
                                   .multisampled = true,
                                   .alignmentExponent = 8,
                                   .subresourceCount = 6,
                                   .tilingFields = {7, 1, 0, 0, 15, 31, 0, 0},
                                   .primaryFlags = 1,
                                   .dimension = 2,
                                   .secondaryFlags = 1 << 6,
                                   .levels = levels};
    std::vector<ExportedSubresource> records(6);
    ExportedSurface out = {.subresources = records.data()};
    ASSERT_EQ(ExportSurfaceDesc(surface, out), HwlStatus::Ok);
    EXPECT_EQ(out.bytesPerElement, 4u);
    EXPECT_EQ(out.sampleFactor, 2u);
    EXPECT_EQ(out.alignment, 256u);
    EXPECT_EQ(out.tiling, 7u | 1u << 3 | 15u << 12 | 31u << 23);
    EXPECT_EQ(out.flags, 1u << 6 | 1u << 2 | 1u << 10);
    // Base, level offset and slice times slice size: level 1 of slice 1 is 0x10000 + 0x200 + 0x40
    // = 0x10240.
    const uint64_t offsets[] = {0x10000, 0x10200, 0x10300, 0x10100, 0x10240, 0x10310};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].offset, offsets[i]) << i;
        // The levels carry second-plane offsets, which must stay out while hasSecondPlane is
        // false.
        EXPECT_EQ(records[i].secondPlaneOffset, 0u);
    }
    EXPECT_EQ(records[0].tileMode, 21u);
    EXPECT_EQ(records[1].tileMode, 1u);
    EXPECT_EQ(records[2].tileMode, 2u);

    // A second plane makes the kind planar; interleaved planes step over both.
    surface.hasSecondPlane = true;
    surface.interleavesPlanes = true;
    ASSERT_EQ(ExportSurfaceDesc(surface, out), HwlStatus::Ok);
    EXPECT_EQ(out.kind, 8u);
    // Slice 1 now starts 0x100 + 0x40 = 0x140 further on, in both planes.
    EXPECT_EQ(records[3].offset, 0x10000u + 0x140);
    EXPECT_EQ(records[3].secondPlaneOffset, 0x10800u + 0x140);

    surface.levelCount = 0;
    // Cleared because the last export filled it; with a nonzero base address, any write would
    // show.
    records[0] = {};
    EXPECT_EQ(ExportSurfaceDesc(surface, out), HwlStatus::Ok);
    EXPECT_EQ(records[0].offset, 0u);
}

}  // namespace
}  // namespace yub
