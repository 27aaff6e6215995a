#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {
namespace {

using Ops = HwlGpuInternalOps;

// Rows of the compute table by their thread groups: 64 × 1 × 1 (the buffer copy) and 8 × 8 × 1 (the whole 2-D copy).
constexpr uint32_t kLinearRow = 12;
constexpr uint32_t kSquareRow = 8;
constexpr uint32_t kRowsPastTheTable = 40;

// The groups cover the extent; a row of 65,536 groups or more is folded into a square grid that still covers it.
TEST(InternalOpHelpersTest, ThreadGroupsCoverTheExtentAndFoldWideRowsIntoAGrid) {
    struct Case {
        uint32_t row;
        uint32_t width, height, depth;
        std::array<uint32_t, 3> groups;
    };
    const Case cases[] = {
        {kLinearRow, 100, 3, 2, {2, 3, 2}},
        {kSquareRow, 17, 9, 1, {3, 2, 1}},
        {kLinearRow, 64 * 65535, 1, 1, {65535, 1, 1}},
        // √65,536 is exactly 256, and 256 × 256 groups of 64 cover the width.
        {kLinearRow, 64 * 65536, 1, 1, {256, 256, 1}},
        // √70,000 is 264.6: 265 × 264 groups of 64 fall short of the width, so one more row.
        {kLinearRow, 64 * 70000, 1, 3, {265, 265, 3}},
        {kRowsPastTheTable, 64, 64, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ops::GroupsFor(c.row, c.width, c.height, c.depth), c.groups) << c.row << " " << c.width;
    }
}

TEST(InternalOpHelpersTest, ElementSizesAreTheChannelWidthsInBytes) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1},  {1, 1},  {3, 2},   {5, 2},  {8, 4},  {10, 4}, {12, 4}, {19, 16}, {22, 8},
        {23, 4}, {24, 8}, {25, 16}, {33, 1}, {34, 2}, {35, 2}, {36, 2}, {38, 4},
    };
    for (const auto& [format, bytes] : cases) {
        EXPECT_EQ(Ops::ElementSize(format), bytes) << format;
    }
}

// Only a copy within one subresource whose boxes meet has a direction to keep: for each axis, whether the
// destination lies beyond the source.
TEST(InternalOpHelpersTest, OverlapIsReportedOnlyWithinOneSubresource) {
    HwlSurface surface;
    HwlSurface other;
    const HwlOpView source = {.surface = &surface};
    const CopyBox box = {.x = 2, .y = 2, .z = 0, .width = 4, .height = 4, .depth = 1};
    struct Case {
        const char* what;
        HwlOpView destination;
        CopyPoint point;
        uint32_t overlap;
    };
    const Case cases[] = {
        {"right", {.surface = &surface}, {4, 2, 0}, 1},
        {"down", {.surface = &surface}, {2, 5, 0}, 2},
        {"right and down", {.surface = &surface}, {3, 3, 0}, 3},
        {"left and up", {.surface = &surface}, {0, 0, 0}, 0},
        {"just beside", {.surface = &surface}, {6, 2, 0}, 0},
        {"another slice", {.surface = &surface, .firstSlice = 1}, {3, 3, 0}, 0},
        {"another mip", {.surface = &surface, .mip = 1}, {3, 3, 0}, 0},
        {"another surface", {.surface = &other}, {3, 3, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ops::CopyOverlap(source, box, c.destination, c.point), c.overlap) << c.what;
    }
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Clear values packed channel after channel from bit 0, each converted as its number type says; the expected words
// are worked out by hand from the formats' channel widths.
TEST(InternalOpHelpersTest, ClearValuesArePackedAsTheirFormatsChannels) {
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t numberType;
        bool raw;
        std::array<uint32_t, 4> clear;
        std::array<uint32_t, 4> packed;
    };
    const std::array<uint32_t, 4> singles = {Bits(1), Bits(2), Bits(3), Bits(4)};
    const Case cases[] = {
        {"unorm 8888", 8, kHwlNumberUnorm, false, {Bits(1), Bits(0.5f), Bits(0), Bits(1)}, {0xFF0080FF, 0, 0, 0}},
        {"snorm 88", 7, kHwlNumberSnorm, false, {Bits(-1), Bits(0.5f), 0, 0}, {0x4081, 0, 0, 0}},
        // The colour channels are encoded for sRGB, the last (alpha) is not.
        {"srgb 8888", 8, kHwlNumberSrgb, false, {Bits(0.5f), Bits(0), Bits(1), Bits(0.5f)}, {0x80FF00BC, 0, 0, 0}},
        {"half 16x4", 15, kHwlNumberFloat, false, {Bits(1), Bits(-2), Bits(0.5f), 0}, {0xC0003C00, 0x3800, 0, 0}},
        {"small floats 10-11-11", 10, kHwlNumberFloat, false, {Bits(1), Bits(1), Bits(1), 0}, {0x780F01E0, 0, 0, 0}},
        {"float 32x4", 19, kHwlNumberFloat, false, singles, singles},
        {"sint 16", 13, kHwlNumberSint, false, {Bits(-2), 0, 0, 0}, {0xFFFE, 0, 0, 0}},
        // Channels of 32, 8 and 24 bits: the second starts a word of its own.
        {"uint 32-8-24", 22, kHwlNumberUint, false, {Bits(7), Bits(3), Bits(5), 0}, {7, 0x503, 0, 0}},
        {"raw 565 masked", 3, kHwlNumberFloat, true, {0xFFFF, 0x41, 0x3, 0}, {0x183F, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<uint32_t, 5> out{};
        Ops::EncodeClearValue(c.clear, c.raw, c.format, c.numberType, out);
        EXPECT_EQ(out[0], 2u) << c.what;
        EXPECT_EQ((std::array<uint32_t, 4>{out[1], out[2], out[3], out[4]}), c.packed) << c.what;
    }
}

}  // namespace
}  // namespace yub
