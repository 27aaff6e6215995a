/*
 * Pins the tables and static helpers behind the driver's internal GPU operations to fixed values,
 * with no device involved. The first two tests tie the program table to the compute pipeline
 * table: tokens are compared with freshly assembled source, and group sizes with the declaration
 * in that source. The others call static functions of HwlGpuInternalOps with hand-worked cases for
 * dispatch sizes, element sizes, clear values, overlapping copies and metadata views. The cases
 * share no state, so a changed row or encoding shows up in the case that names it.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/internal_programs.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"
#include "tools/dxbc/assembler.h"

// The built-in programs that the driver carries as tokens are what their assembly gives, and the rows of the
// compute pipelines launch groups of the size their programs declare.
namespace yub {
namespace {

TEST(InternalPrograms, CarriedTokensAreThoseOfTheAssembly) {
    for (uint32_t i = 0; i < kInternalProgramCount; ++i) {
        const auto program = static_cast<InternalProgram>(i);
        SCOPED_TRACE(InternalProgramName(program));
        const std::vector<uint32_t> assembled = dxbc::Assemble(InternalProgramSource(program));
        // The comparison covers the lengths as well as the words, so a truncated or padded token
        // array fails too.
        const std::span<const uint32_t> carried = InternalProgramTokens(program);
        // Regenerate with: internal_programs driver/pipeline/hwl/internal_program_tokens.inc
        EXPECT_TRUE(std::ranges::equal(assembled, carried));
    }
}

TEST(InternalPrograms, ComputeRowsLaunchTheGroupsTheirProgramsDeclare) {
    for (uint32_t row = 0; row < kInternalComputeRows; ++row) {
        const InternalComputeRow& entry = kInternalComputePipelineTable[row];
        const std::string source = InternalProgramSource(entry.program);
        // The search is textual, so a source has to spell its declaration with one space after
        // each comma.
        const std::string declared = "dcl_thread_group " + std::to_string(entry.groupSize[0]) + ", " +
                                     std::to_string(entry.groupSize[1]) + ", " + std::to_string(entry.groupSize[2]);
        EXPECT_NE(source.find(declared), std::string::npos) << "row " << row;
    }
}

TEST(InternalOpsHelpers, GroupsFoldWideRowsIntoSquares) {
    constexpr uint32_t kBufferCopyRow = 12;
    constexpr uint32_t kCopyRow2D = 13;
    using Groups = std::array<uint32_t, 3>;
    // 64 * 70000 elements in groups of 64 need 70000 groups, more than the 65535 Direct3D allows
    // along one axis. The row becomes a square whose side is the root rounded up: 265 * 265 =
    // 70225 groups, a few more than needed.
    EXPECT_EQ(HwlGpuInternalOps::GroupsFor(kBufferCopyRow, 64 * 70000, 1, 1), (Groups{265, 265, 1}));
    // Exactly 65535 groups still fit one axis, so nothing is folded.
    EXPECT_EQ(HwlGpuInternalOps::GroupsFor(kBufferCopyRow, 64 * 65535, 1, 1), (Groups{65535, 1, 1}));
    // Groups of 8 by 8 by 1 round up: 17 texels need 3 groups, 8 need 1, and the 3 slices need one
    // group each.
    EXPECT_EQ(HwlGpuInternalOps::GroupsFor(kCopyRow2D, 17, 8, 3), (Groups{3, 1, 3}));
    // A row number one past the table gives zero groups instead of reading beyond its end.
    EXPECT_EQ(HwlGpuInternalOps::GroupsFor(kInternalComputeRows, 64, 64, 1), (Groups{0, 0, 0}));
}

TEST(InternalOpsHelpers, ElementSizesAndRawFormats) {
    struct Case {
        uint32_t format;
        uint32_t bytes;
    };
    // Several formats share a size, as 9 and 12 do with 4 bytes, so a size alone does not give the
    // format back. Format 0 counts as one byte.
    for (const Case& c : {Case{6, 1}, Case{1, 1}, Case{3, 2}, Case{9, 4}, Case{12, 4}, Case{15, 8}, Case{18, 12},
                          Case{19, 16}, Case{22, 8}, Case{24, 8}, Case{25, 16}, Case{34, 2}, Case{0, 1}}) {
        EXPECT_EQ(HwlGpuInternalOps::ElementSize(c.format), c.bytes) << "format " << c.format;
    }
    // The way back picks one format per size: 12 bytes give 18, whose element size above is 12. A
    // size without a format, such as 3, gives 0.
    EXPECT_EQ(HwlGpuInternalOps::RawFormatBySize(12), 18u);
    EXPECT_EQ(HwlGpuInternalOps::RawFormatBySize(3), 0u);
}

// Packed values of published encodings: unsigned normalised bytes, sRGB bytes, half floats, the 11- and 10-bit
// floats, signed normalised shorts and masked integers.
TEST(InternalOpsHelpers, ClearValuesPackForTheirFormats) {
    // Clear values travel as four raw words, so float cases pass bit patterns while the raw cases
    // pass plain integers.
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    struct Case {
        const char* name;
        std::array<uint32_t, 4> clear;
        bool raw;
        uint32_t format;
        uint32_t numberType;
        std::array<uint32_t, 4> packed;
    };
    // The first component lands in the lowest bits. For "unorm", 1.0 gives FF, 0.5 gives 127.5 and
    // rounds to 80, and 2.0 clamps to FF. In "srgb" the curve applies to three components, giving
    // BC, while the fourth stays linear at 80. In "raw", 0x1FF is masked to FF, not clamped.
    const Case cases[] = {
        {"unorm", {bits(1.0f), bits(0.5f), bits(0.0f), bits(2.0f)}, false, 9, 1, {0xFF0080FF, 0, 0, 0}},
        {"srgb", {bits(0.5f), bits(0.5f), bits(0.5f), bits(0.5f)}, false, 9, 6, {0x80BCBCBC, 0, 0, 0}},
        {"half", {bits(1.0f), bits(-2.0f), bits(0.5f), bits(0.0f)}, false, 15, 5, {0xC0003C00, 0x00003800, 0, 0}},
        {"small floats", {bits(1.0f), bits(1.0f), bits(1.0f), 0}, false, 11, 5, {0x781E03C0, 0, 0, 0}},
        {"snorm", {bits(-1.0f), bits(1.0f), 0, 0}, false, 14, 2, {0x7FFF8001, 0, 0, 0}},
        {"raw", {0x1FF, 0x2, 0x3, 0x4}, true, 8, 3, {0x040302FF, 0, 0, 0}},
        {"wide", {1, 2, 3, 4}, true, 19, 3, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::array<uint32_t, 5> out{};
        HwlGpuInternalOps::EncodeClearValue(c.clear, c.raw, c.format, c.numberType, out);
        // The first word is 2 whatever the format, and the packed value starts at the second. The
        // array begins zeroed, so words that a narrow format leaves alone also compare as 0.
        EXPECT_EQ(out[0], 2u) << c.name;
        EXPECT_EQ((std::array<uint32_t, 4>{out[1], out[2], out[3], out[4]}), c.packed) << c.name;
    }
}

// A copy overlaps itself only within one subresource range, and then names the axes along which the destination lies
// beyond the source; boxes that merely touch do not overlap.
TEST(InternalOpsHelpers, CopiesOverlapOnlyWithinOneLevelAndSlice) {
    // Both surfaces are default-constructed, so nothing but their addresses tells them apart.
    const HwlSurface surface;
    const HwlSurface other;
    const HwlOpView source = {.surface = &surface, .mip = 1, .firstSlice = 2};
    auto at = [&](const HwlSurface& s, uint32_t mip, uint32_t slice) {
        HwlOpView view = source;
        view.surface = &s;
        view.mip = mip;
        view.firstSlice = slice;
        return view;
    };
    // The box covers x 10 to 17, y 20 to 23 and z 0 to 1; its ends at 18, 24 and 2 are exclusive.
    const CopyBox box = {.x = 10, .y = 20, .z = 0, .width = 8, .height = 4, .depth = 2};
    struct Case {
        const char* name;
        HwlOpView destination;
        CopyPoint point;
        // Bit 1 stands for x, 2 for y and 4 for z. Zero covers both no overlap and an overlap
        // whose destination is beyond the source on no axis.
        uint32_t overlap;
    };
    const Case cases[] = {
        {"other surface", at(other, 1, 2), {12, 21, 0}, 0},
        {"other level", at(surface, 0, 2), {12, 21, 0}, 0},
        {"other slice", at(surface, 1, 3), {12, 21, 0}, 0},
        {"touching along x", at(surface, 1, 2), {18, 20, 0}, 0},
        {"touching along y", at(surface, 1, 2), {10, 16, 0}, 0},
        {"apart along z", at(surface, 1, 2), {10, 20, 2}, 0},
        {"beyond along x and y", at(surface, 1, 2), {12, 21, 0}, 1 | 2},
        {"before along both", at(surface, 1, 2), {9, 19, 0}, 0},
        {"beyond along y and z", at(surface, 1, 2), {4, 23, 1}, 2 | 4},
    };
    // For the point {4, 23, 1} the destination spans x 4 to 11, y 23 to 26 and z 1 to 2. It meets
    // the box on each axis but starts beyond it in y and z alone, hence 2 | 4.
    for (const Case& c : cases) {
        EXPECT_EQ(HwlGpuInternalOps::CopyOverlap(source, box, c.destination, c.point), c.overlap) << c.name;
    }
}

// A metadata fill's buffer view names the part that it fills and the one subresource of a fill that takes one; its
// elements start at the part's memory, which may lie before the surface's.
TEST(InternalOpsHelpers, AMetadataFillsViewNamesItsPartAndItsSubresource) {
    HwlSurface surface;
    surface.gpuAddress = 0x10000;
    struct Case {
        HwlSurface::Metadata part;
        uint32_t subresource;
        uint32_t elementBytes;
        uint64_t address;
        uint32_t flags;
        uint32_t format;
    };
    // The subresource sits from bit 12 of the flags upward: 5 turns 0x802 into 0x5802. A
    // whole-surface fill leaves those bits zero and so has the same flags as subresource 0.
    // Elements of 4 bytes use format 16, those of 8 bytes format 17.
    const Case cases[] = {
        {HwlSurface::MetadataColorMask, kWholeSurfaceMetadata, 4, 0x18000, 0x102, 16},
        {HwlSurface::MetadataCompression, kWholeSurfaceMetadata, 4, 0x20000, 0x802, 16},
        {HwlSurface::MetadataFragments, kWholeSurfaceMetadata, 8, 0x8000, 0x202, 17},
        {HwlSurface::MetadataColorMask, 0, 4, 0x18000, 0x102, 16},
        {HwlSurface::MetadataCompression, 5, 4, 0x20100, 0x5802, 16},
        {HwlSurface::MetadataFragments, 15, 8, 0x8040, 0xF202, 17},
    };
    for (const Case& c : cases) {
        const HwlOpView view =
            HwlGpuInternalOps::MetadataFillView(surface, c.part, c.subresource, c.address, c.elementBytes);
        EXPECT_EQ(view.flags, c.flags) << c.part << " " << c.subresource;
        EXPECT_TRUE(view.IsBuffer());
        EXPECT_EQ(view.format, c.format);
        EXPECT_EQ(view.numberType, 3u);
        // The offset is relative to the surface's own address. For the part at 0x8000 it has to
        // reach back 0x8000 from 0x10000, so the sum is what gets checked.
        EXPECT_EQ(view.surface->gpuAddress + view.offset, c.address);
    }
}

}  // namespace
}  // namespace yub
