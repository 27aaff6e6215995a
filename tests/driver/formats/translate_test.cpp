/*
 * Checks how the request translators turn clears, copies, resolves, mip generation, YUV
 * conversions and plane operations into internal operation records, without running any of them.
 * The fixture wires a state to a RecordingDevice, whose Execute captures each record, and to a
 * SizedCache, which supplies scratch surfaces carrying recognisable marks. A test fills a request,
 * calls a translator, and compares the returned status with the captured runs. The runs pile up
 * until a test clears them, so a run count covers every call since the last clear. The last tests
 * query device helpers and free functions directly, with no run involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/surface_cache.h"
#include "sim/kmd/tile_tables.h"
#include "tests/driver/formats/chip_fixture.h"
#include "tests/driver/formats/library_allocator.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

// Remembers each record it is asked to run, with copies of what it points at, and completes a chosen number
// of rectangles.
class RecordingDevice : public InternalOpDevice {
public:
    // The record is a shallow copy: its surface, rectangle and colour pointers refer to storage
    // the translator may release or reuse after Execute returns. Tests must read those contents
    // from the vectors beside it and use the record for its plain values.
    struct Run {
        InternalOpRecord record;
        std::vector<SurfaceDesc> sources;
        std::vector<SurfaceDesc> targets;
        std::vector<InternalOpRect> rects;
        std::vector<uint32_t> color;
        // The four-word parameter block of the kinds that take one.
        std::vector<uint32_t> params;
    };

    RecordingDevice() {
        formatLibrary.reset(NewLibraryObject<FormatLibrary>(AbsentChannelMode::Zero));
        // The device borrows this table; it is the same one for every test of the fixture, and
        // index 2, which Surface() assigns, refers to it.
        tileModes = testing::OpHost::kTileModes.data();
        tileModeCount = static_cast<int32_t>(testing::OpHost::kTileModes.size());
    }

    // Stands in for real execution. It copies what the record points at while the pointers are
    // still valid, then reports progress through nextRect and a status, the two results a
    // translator has to interpret.
    OpStatus Execute(InternalOpRecord& record) override {
        Run run{record, {}, {}, {}, {}, {}};
        if (record.srcSurfaces) {
            run.sources.assign(record.srcSurfaces, record.srcSurfaces + record.srcCount);
        }
        if (record.dstSurfaces) {
            run.targets.assign(record.dstSurfaces, record.dstSurfaces + record.dstCount);
        }
        if (record.dstRects) {
            run.rects.assign(record.dstRects, record.dstRects + record.rectCount);
        }
        // A colour is read as exactly four words, so a translator that sets the pointer must
        // supply that many.
        if (record.color) {
            run.color.assign(record.color, record.color + 4);
        }
        // For these two kinds kindParam holds the address of a four-word block. For others it can
        // be a plain number, such as the pass index of MultiPassPingPong, and reading through it
        // would be a wild access.
        if (record.kind == OpKind::FastClearPlaneToSurface || record.kind == OpKind::SurfaceToSurfaceWithParam) {
            const auto* block = reinterpret_cast<const uint32_t*>(record.kindParam);
            run.params.assign(block, block + 4);
        }
        // The run is stored before the status is chosen, so a failing run is counted as well.
        runs.push_back(run);
        // By default completeRects is the largest value and the record's full count is reported.
        // Set to 4 for a record of 10 rectangles, it leaves nextRect at 4 and six rectangles
        // undone.
        record.nextRect = std::min(completeRects, record.rectCount);
        // failAt is an index into runs as they stand now, so clearing runs restarts the count. Its
        // default plus one wraps to 0, which cannot equal the size after a push; with failAt = 0
        // the first run after a clear fails.
        return runs.size() == failAt + 1 ? OpStatus::NoRoom : OpStatus::Done;
    }

    std::vector<Run> runs;
    uint32_t completeRects = ~0u;
    size_t failAt = ~size_t{0};
};

// Builds every entry it is asked for as a surface of the request's size, marked in its library word with its kind
// and sub-kind.
class SizedCache : public InternalSurfaceCache {
public:
    using InternalSurfaceCache::InternalSurfaceCache;

    static uint32_t MarkOf(CacheKind kind, uint32_t subKind = 0) {
        // Adding 1 keeps the mark from being 0 even for a kind and sub-kind of 0. Marks stay
        // distinct as long as sub-kinds are below 100: sub-kind 3 of kind 2 is 204.
        return 100 * static_cast<uint32_t>(kind) + subKind + 1;
    }

protected:
    OpStatus Build(CacheKind kind, const CacheRequest& request, CacheEntry& entry) override {
        // The key comes from the request's pitch and rows, while the surface takes its width and
        // height. No memory is allocated for an entry, since the tests just need to recognise it.
        entry.key = {request.request->pitch, request.request->rowsPerSlice};
        entry.surface.width = request.request->width;
        entry.surface.height = request.request->height;
        entry.surface.libraryWord = MarkOf(kind, request.subKind);
        return OpStatus::Done;
    }
};

SurfaceDesc Surface(PixelFormat format, uint32_t width, uint32_t height, uint32_t samples = 1) {
    SurfaceDesc surface;
    surface.format = format;
    // The surface is tightly packed: pitch equals width and rows per slice equal height. Expected
    // plane offsets in the tests below follow from that, for instance 16 x 16 = 256 bytes of luma.
    surface.width = surface.pitch = width;
    surface.height = surface.rowsPerSlice = height;
    surface.samples = samples;
    // The clear tests rely on this index naming a tiled mode; a test that needs a linear surface
    // overwrites it with kNoTableEntry.
    surface.tileModeIndex = 2;
    return surface;
}

// The allocator is in place before the recording device builds its format table.
class Translators : private testing::HeapLibraryAllocator, public ::testing::Test {
protected:
    Translators() {
        // The state holds plain pointers to its sibling members, and translators that receive just
        // the state reach the recording device through it.
        state_.device = &device_;
        state_.surfaceCache = &cache_;
    }
    // The cache is emptied here, before member destruction begins, so its entries go while the
    // device is still alive.
    ~Translators() override { cache_.ReleaseAll(); }

    ClearRequest ColorClear(const SurfaceDesc& target, const InternalOpRect* rects, uint32_t count) {
        ClearRequest request;
        request.flags = clear_flag::kColor;
        request.colorTarget = target;
        // The request keeps the caller's pointer, so the rectangles must outlive the translate
        // call. The target surface, in contrast, is copied.
        request.rects = rects;
        request.rectCount = count;
        return request;
    }

    RecordingDevice device_;
    InternalOpState state_;
    // The cache is constructed from device_, so it has to be declared after it.
    SizedCache cache_{device_};
};

TEST_F(Translators, ClearChecksItsRequest) {
    const SurfaceDesc target = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    // The left edge 5 lies beyond the right edge 3, which makes the request invalid rather than
    // empty.
    const InternalOpRect bad{5, 0, 3, 10};
    ClearRequest request = ColorClear(target, &bad, 1);
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::InvalidRequest);

    const InternalOpRect part{0, 0, 8, 8};
    request = ColorClear(target, &part, 1);
    request.flags = clear_flag::kStencil | clear_flag::kMatchStoredStencil;
    request.depthTarget = Surface(PixelFormat::D24UnormS8Uint, 16, 16);
    request.depthTarget.storedStencil = 3;
    // With the match flag, a stencil clear is accepted only for the value the surface already
    // stores: 4 against a stored 3 is refused, 3 goes through. The single run counted afterwards
    // shows that both refused requests stopped before Execute.
    request.stencilValue = 4;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::InvalidRequest);
    request.stencilValue = 3;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    EXPECT_EQ(device_.runs.size(), 1u);

    // The refusal has to come before the first plane is cleared, hence the run count that stays at
    // 1.
    const std::vector<InternalOpRect> nine(9, part);
    request = ColorClear(Surface(PixelFormat::Yuv420PlanesUV, 16, 16), nine.data(), 9);
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::NotSupported);
    EXPECT_EQ(device_.runs.size(), 1u);
}

// A linear target of one row is cleared from the rectangle's left edge as a line of its own, never past the
// target's last element nor before its first.
TEST_F(Translators, OneRowLinearClearsRunAsALine) {
    struct Case {
        const char* what;
        InternalOpRect rect;
        uint64_t offset;
        uint32_t width;
    };
    // Elements are 4 bytes, so a left edge of 4 moves the offset by 16. A right edge of 30 is cut
    // to the width of 16, leaving 16 - 10 = 6. A left edge of -4 becomes 0 without lengthening the
    // line: the rectangle from -4 to 6 covers 6 elements, not 10.
    const Case cases[] = {
        {"inside", {4, 0, 12, 1}, 0x100 + 4 * 4, 8},
        {"past the end", {10, 0, 30, 1}, 0x100 + 10 * 4, 6},
        {"before the start", {-4, 0, 16, 1}, 0x100, 16},
        {"before the start and short", {-4, 0, 6, 1}, 0x100, 6},
    };
    for (const Case& c : cases) {
        SurfaceDesc line = Surface(PixelFormat::R8G8B8A8Unorm, 16, 1);
        line.tileModeIndex = SurfaceDesc::kNoTableEntry;
        line.offset = 0x100;
        ClearRequest request = ColorClear(line, &c.rect, 1);
        device_.runs.clear();
        ASSERT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done) << c.what;
        ASSERT_EQ(device_.runs.size(), 1u) << c.what;
        const RecordingDevice::Run& run = device_.runs[0];
        EXPECT_EQ(run.targets[0].offset, c.offset) << c.what;
        EXPECT_EQ(run.targets[0].width, c.width) << c.what;
        // The pitch shrinks with the width and the rectangle restarts at 0, because the left edge
        // has already moved into the offset. Keeping it in the rectangle too would shift the clear
        // twice.
        EXPECT_EQ(run.targets[0].pitch, c.width) << c.what;
        EXPECT_EQ(run.rects, (std::vector<InternalOpRect>{{0, 0, static_cast<int32_t>(c.width), 1}})) << c.what;
    }

    // A tiled target, or more than one rectangle, keeps the target and the rectangles as they are.
    const InternalOpRect rects[] = {{4, 0, 12, 1}, {0, 0, 2, 1}};
    SurfaceDesc tiled = Surface(PixelFormat::R8G8B8A8Unorm, 16, 1);
    ClearRequest request = ColorClear(tiled, rects, 1);
    device_.runs.clear();
    ASSERT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    EXPECT_EQ(device_.runs[0].targets[0].width, 16u);
    EXPECT_EQ(device_.runs[0].rects, (std::vector<InternalOpRect>{rects[0]}));
    SurfaceDesc line = Surface(PixelFormat::R8G8B8A8Unorm, 16, 1);
    line.tileModeIndex = SurfaceDesc::kNoTableEntry;
    request = ColorClear(line, rects, 2);
    device_.runs.clear();
    ASSERT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    EXPECT_EQ(device_.runs[0].targets[0].width, 16u);
    EXPECT_EQ(device_.runs[0].rects, (std::vector<InternalOpRect>(std::begin(rects), std::end(rects))));
}

TEST_F(Translators, ClearReportsTheRectanglesLeft) {
    const std::vector<InternalOpRect> rects(10, InternalOpRect{0, 0, 4, 4});
    ClearRequest request = ColorClear(Surface(PixelFormat::R8G8B8A8Unorm, 16, 16), rects.data(), 10);
    device_.completeRects = 4;
    // The device itself answers Done here. The translator has to notice that nextRect stopped at 4
    // of 10 and turn the status into Incomplete with 6 left.
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Incomplete);
    EXPECT_EQ(request.remaining, 6u);
}

TEST_F(Translators, RepeatedClearsNumberTheirPasses) {
    const InternalOpRect rect{0, 0, 4, 4};
    ClearRequest request = ColorClear(Surface(PixelFormat::R8G8B8A8Unorm, 16, 16), &rect, 1);
    request.flags |= clear_flag::kRepeated;
    request.tail.count = 2;
    request.tail.word = 4;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    // A tail count of 2 means two further passes after the first, and pass numbers start at 1, so
    // the runs carry 1, 2 and 3.
    ASSERT_EQ(device_.runs.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device_.runs[i].record.passNumber, i + 1);
    }
    // The tail word is checked as well: the request that passed with 4 is invalid with 1.
    request.tail.word = 1;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::InvalidRequest);
}

// A whole 640 x 480 three-plane surface whose chroma values agree: the luma plane, then both quarter planes in
// one clear of 320 x 480 after it.
TEST_F(Translators, ClearsPlanarYuvPlaneByPlane) {
    SurfaceDesc target = Surface(PixelFormat::Yuv420ThreePlanes, 640, 480);
    target.offset = 0x10000;
    const InternalOpRect whole{0, 0, 640, 480};
    ClearRequest request = ColorClear(target, &whole, 1);
    request.color = {0x10, 0x80, 0x80, 0};
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 2u);
    const RecordingDevice::Run& chroma = device_.runs[1];
    // The luma plane takes 640 x 480 = 307200 bytes, so the chroma starts there. The two planes of
    // 320 x 240 lie one after the other and merge into a block of 320 x 480.
    EXPECT_EQ(chroma.targets[0].offset, 0x10000u + 640 * 480);
    // The clear may use wider elements to cover the same bytes: four bytes to an element turn a
    // width of 320 into 80. Either choice passes.
    const bool fourWide = chroma.targets[0].format == PixelFormat::R8G8B8A8Unorm;
    EXPECT_EQ(chroma.targets[0].width, fourWide ? 80u : 320u);
    EXPECT_EQ(chroma.targets[0].height, 480u);
    EXPECT_EQ(chroma.color[0], 0x80u);

    // Different chroma values: two quarter planes of their own.
    device_.runs.clear();
    request.color = {0x10, 0x70, 0x90, 0};
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 3u);
    // The plane directly after the luma takes the request's third colour value and the one behind
    // it the second. That second plane starts a further 640 x 480 / 4 = 76800 bytes on.
    EXPECT_EQ(device_.runs[1].color[0], 0x90u);
    EXPECT_EQ(device_.runs[2].color[0], 0x70u);
    EXPECT_EQ(device_.runs[2].targets[0].offset, 0x10000u + 640 * 480 + 640 * 480 / 4);
    EXPECT_EQ(device_.runs[2].rects[0], (InternalOpRect{0, 0, 320, 240}));
}

TEST_F(Translators, ClearsPackedYuvThroughItsElements) {
    const InternalOpRect rect{2, 0, 10, 4};
    ClearRequest request = ColorClear(Surface(PixelFormat::Yuv422Y0UY1V, 16, 4), &rect, 1);
    request.color = {1, 2, 3, 4};
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    // An element holds two pixels, so a width of 16 becomes 8 and the rectangle from 2 to 10
    // becomes 1 to 5.
    EXPECT_EQ(device_.runs[0].targets[0].width, 8u);
    EXPECT_EQ(device_.runs[0].rects[0], (InternalOpRect{1, 0, 5, 4}));
    // The element's order is Y, U, Y, V: the luma value 1 appears twice, 2 and 3 fill the chroma
    // places, and the fourth request value is dropped.
    EXPECT_EQ(device_.runs[0].color, (std::vector<uint32_t>{1, 2, 1, 3}));
}

TEST_F(Translators, CopyBuildsItsChannelMapsAndRefusesSplitSingleRects) {
    const SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    const std::array<InternalOpRect, 2> rects = {InternalOpRect{0, 0, 4, 4}, InternalOpRect{4, 4, 8, 8}};
    CopyRequest request;
    request.source = request.destination = surface;
    request.rectCount = 2;
    request.srcRects = request.dstRects = rects.data();
    // The single-rectangle flag contradicts the two rectangles, and the copy is refused as a whole
    // rather than split into two runs.
    request.flags = copy_flag::kSingleRect;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::NotSupported);
    EXPECT_TRUE(device_.runs.empty());

    request.flags = copy_flag::kRotation;
    request.rotation = 1;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    // Rotation 1 puts (i + 3) % 4 at position i, the same for source and destination.
    EXPECT_EQ(device_.runs[0].record.srcChannelMap, (std::array<uint32_t, 4>{3, 0, 1, 2}));
    EXPECT_EQ(device_.runs[0].record.dstChannelMap, (std::array<uint32_t, 4>{3, 0, 1, 2}));

    std::array<uint32_t, 4> map;
    BuildRotationMap(map, 0, true, false);
    // The first flip without rotation swaps neighbours: position i holds i ^ 1.
    EXPECT_EQ(map, (std::array<uint32_t, 4>{1, 0, 3, 2}));
}

// An 8 x 4 region at (2, -1) of a 16 x 8 extent, as fractions of the extent: its left, top, right and bottom edges
// as sampling coordinates, each axis mirrored on its own.
TEST(NormalizedEdges, FollowTheRegionAndItsFlips) {
    struct Case {
        bool flipX, flipY;
        std::array<float, 4> edges;
    };
    // The offset is subtracted: left is -2 / 16 = -0.125, right (8 - 2) / 16 = 0.375, top 1 / 8 =
    // 0.125 and bottom (4 + 1) / 8 = 0.625. A flip replaces an edge e by 1 - e, so the left edge
    // becomes 1.125. These are multiples of 1/8 and exact in a float, which is why the test can
    // compare with plain equality.
    const Case cases[] = {
        {false, false, {-0.125f, 0.125f, 0.375f, 0.625f}},
        {true, false, {1.125f, 0.125f, 0.625f, 0.625f}},
        {false, true, {-0.125f, 0.875f, 0.375f, 0.375f}},
        {true, true, {1.125f, 0.875f, 0.625f, 0.375f}},
    };
    for (const Case& c : cases) {
        std::array<float, 4> edges{};
        ComputeNormalizedEdges({.width = 8,
                                .height = 4,
                                .offsetX = 2,
                                .offsetY = -1,
                                .extentX = 16,
                                .extentY = 8,
                                .flipX = c.flipX,
                                .flipY = c.flipY},
                               edges);
        EXPECT_EQ(edges, c.edges) << c.flipX << c.flipY;
    }
}

TEST_F(Translators, PerSampleCopiesRunTheMaskedSamplesAndStopAtAFailure) {
    SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 4);
    surface.flags = surface_flag::kPerSample;
    const InternalOpRect rect{0, 0, 16, 16};
    CopyRequest request;
    request.source = request.destination = surface;
    request.srcRects = request.dstRects = &rect;
    // The surface has 4 samples, so just the low four bits 1010 count and select samples 1 and 3.
    // The set bits above them must not produce runs.
    request.tail.sampleMask = 0b1111'1010;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 2u);
    EXPECT_EQ(device_.runs[0].record.sampleIndex, 1u);
    EXPECT_EQ(device_.runs[1].record.sampleIndex, 3u);

    device_.runs.clear();
    // The first sample's copy fails. Its status has to reach the caller unchanged, and sample 3
    // must not be started.
    device_.failAt = 0;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::NoRoom);
    EXPECT_EQ(device_.runs.size(), 1u);
}

TEST_F(Translators, CopiesFromYuvThroughTheColorMatrix) {
    const InternalOpRect rect{0, 0, 16, 16};
    CopyRequest request;
    request.source = Surface(PixelFormat::Yuv420PlanesUVSecond, 16, 16);
    request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    request.srcRects = request.dstRects = &rect;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    const RecordingDevice::Run& run = device_.runs[0];
    EXPECT_EQ(run.record.kind, OpKind::CopyFromYuv);
    ASSERT_EQ(run.sources.size(), 2u);
    // The second source is the chroma plane, placed after 16 x 16 bytes of luma at half the width.
    EXPECT_EQ(run.sources[1].offset, 16u * 16);
    EXPECT_EQ(run.sources[1].width, 8u);
    // The record points at the device's own matrix instead of a copy, so the device must keep that
    // matrix unchanged while the record is in use.
    EXPECT_EQ(run.record.colorMatrix, &device_.colorMatrix.offset[0]);

    device_.runs.clear();
    // With equal packed formats and equal sizes no conversion is needed. The data moves as raw
    // R8G8Uint elements on both sides, which keeps the bits as they are.
    request.source = request.destination = Surface(PixelFormat::Yuv422Y0VY1U, 16, 16);
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].sources[0].format, PixelFormat::R8G8Uint);
    EXPECT_EQ(device_.runs[0].targets[0].format, PixelFormat::R8G8Uint);

    // A source addressed like the destination has rectangles of the same size: still an element copy.
    device_.runs.clear();
    request.srcRects = nullptr;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::Copy);
    EXPECT_EQ(device_.runs[0].targets[0].format, PixelFormat::R8G8Uint);

    // A scaled copy converts through the planes, the destination rectangle counted in elements of two pixels.
    device_.runs.clear();
    // The source rectangle of 8 x 8 no longer matches the destination's 16 x 16, and that
    // difference in size alone switches the copy from raw elements to conversion.
    const InternalOpRect half{0, 0, 8, 8};
    request.srcRects = &half;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::CopyToPackedYuv);
    EXPECT_EQ(device_.runs[0].rects[0], (InternalOpRect{0, 0, 8, 16}));
}

// Between planar YUV surfaces a part copy runs plane by plane as one chain: the luma in bytes, then the chroma
// below it at half the size, either as pairs of one plane or as the two planes of three-plane YUV.
TEST_F(Translators, PlanarYuvCopiesRunEachPlaneAsALinkOfAChain) {
    const InternalOpRect rect{2, 4, 10, 12};
    using op_run::kNotFirst;
    using op_run::kNotLast;
    struct Link {
        PixelFormat format;
        uint64_t sourceOffset;
        uint64_t targetOffset;
        uint32_t width;
        uint32_t pitch;
        InternalOpRect rect;
        uint32_t chainFlags;
    };
    const InternalOpRect luma = rect;
    // The luma rectangle with every edge halved, as chroma has half the resolution on both axes.
    const InternalOpRect chroma{1, 2, 5, 6};
    // The source holds 16 x 16 luma bytes, so its chroma starts at 256; the destination is 16 x 32
    // at offset 1000, so its chroma starts at 1512. For three planes the second chroma plane
    // follows 8 x 8 = 64 bytes later in the source and 8 x 16 = 128 bytes later in the
    // destination.
    const struct {
        PixelFormat format;
        std::vector<Link> links;
    } cases[] = {
        {PixelFormat::Yuv420PlanesUV,
         {{PixelFormat::R8Uint, 0, 1000, 16, 16, luma, kNotLast},
          {PixelFormat::R8G8Uint, 256, 1000 + 16 * 32, 8, 8, chroma, kNotFirst}}},
        {PixelFormat::Yuv420ThreePlanes,
         {{PixelFormat::R8Uint, 0, 1000, 16, 16, luma, kNotLast},
          {PixelFormat::R8Uint, 256, 1000 + 16 * 32, 8, 8, chroma, kNotFirst | kNotLast},
          {PixelFormat::R8Uint, 256 + 64, 1000 + 16 * 32 + 128, 8, 8, chroma, kNotFirst}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        device_.runs.clear();
        CopyRequest request;
        request.source = Surface(c.format, 16, 16);
        // The destination is twice as tall as the source so that the plane offsets of the two
        // sides differ. Offsets computed from the wrong surface would show up here.
        request.destination = Surface(c.format, 16, 32);
        request.destination.offset = 1000;
        request.srcRects = request.dstRects = &rect;
        EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
        ASSERT_EQ(device_.runs.size(), c.links.size());
        for (size_t index = 0; index < c.links.size(); ++index) {
            const RecordingDevice::Run& run = device_.runs[index];
            const Link& link = c.links[index];
            ASSERT_EQ(run.sources.size(), 1u);
            ASSERT_EQ(run.targets.size(), 1u);
            EXPECT_EQ(run.sources[0].format, link.format) << index;
            EXPECT_EQ(run.targets[0].format, link.format) << index;
            EXPECT_EQ(run.sources[0].offset, link.sourceOffset) << index;
            EXPECT_EQ(run.targets[0].offset, link.targetOffset) << index;
            EXPECT_EQ(run.targets[0].width, link.width) << index;
            EXPECT_EQ(run.targets[0].pitch, link.pitch) << index;
            ASSERT_EQ(run.rects.size(), 1u);
            EXPECT_EQ(run.rects[0], link.rect) << index;
            // The first link lacks kNotFirst and the last lacks kNotLast; a middle link has both.
            // Other run-state bits are masked out, since this test makes no claim about them.
            EXPECT_EQ(run.record.runState & (kNotFirst | kNotLast), link.chainFlags) << index;
        }
        // The request's surfaces are left as they came.
        EXPECT_EQ(request.source.format, c.format);
        EXPECT_EQ(request.destination.offset, 1000u);
    }
}

// A whole copy between planar surfaces of one pitch moves all planes at once as a block of the widest elements
// that the pitch and the block allow.
TEST_F(Translators, WholePlanarYuvCopiesMoveAllPlanesAsOneBlock) {
    // In the promoted rows the pitch comes to a multiple of 8 elements: 128 / 16 = 8 and 64 / 4 =
    // 16. A pitch of 64 would give just 4 elements of 16 bytes, and 20 gives 5 of 4 bytes, so
    // narrower elements are taken there.
    const struct {
        uint32_t width;
        PixelFormat element;
        uint32_t pitch;
        bool promoted;
    } cases[] = {
        {128, PixelFormat::R32G32B32A32Uint, 8, true},
        {64, PixelFormat::R8G8B8A8Uint, 16, true},
        {20, PixelFormat::R8Uint, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        device_.runs.clear();
        const InternalOpRect whole{0, 0, static_cast<int32_t>(c.width), 16};
        CopyRequest request;
        request.source = request.destination = Surface(PixelFormat::Yuv420PlanesUV, c.width, 16);
        request.srcRects = request.dstRects = &whole;
        EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
        ASSERT_EQ(device_.runs.size(), 1u);
        const RecordingDevice::Run& run = device_.runs[0];
        ASSERT_EQ(run.targets.size(), 1u);
        EXPECT_EQ(run.sources[0].format, c.element);
        EXPECT_EQ(run.targets[0].format, c.element);
        EXPECT_EQ(run.targets[0].pitch, c.pitch);
        // The block has 16 rows of luma and 8 rows of interleaved chroma, 24 in total at one
        // shared pitch.
        EXPECT_EQ(run.targets[0].height, 24u);
        EXPECT_EQ(run.rects, (std::vector<InternalOpRect>{{0, 0, static_cast<int32_t>(c.pitch), 24}}));
        // kViewChanged tells whether the record was moved to a tiled layout; the byte-wide copy of
        // the last row stays without it.
        EXPECT_EQ((run.record.runState & op_run::kViewChanged) != 0, c.promoted);
    }
}

// From planar YUV only the Y0UY1V packing is a destination; the planes go in as they are and the destination's
// rectangles are counted in its elements of two pixels.
TEST_F(Translators, PlanarToPackedYuvCopiesConvertIntoTheElements) {
    const InternalOpRect rect{4, 0, 12, 8};
    CopyRequest request;
    request.source = Surface(PixelFormat::Yuv420ThreePlanes, 16, 16);
    request.destination = Surface(PixelFormat::Yuv422Y0UY1V, 16, 16);
    request.srcRects = request.dstRects = &rect;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    const RecordingDevice::Run& run = device_.runs[0];
    EXPECT_EQ(run.record.kind, OpKind::CopyToPackedYuv);
    ASSERT_EQ(run.sources.size(), 3u);
    EXPECT_EQ(run.sources[0].width, 16u);
    // Sources 1 and 2 are handed over against their order in memory: source 2 is the plane right
    // after the luma at 256, source 1 the one behind it at 256 + 64 = 320.
    EXPECT_EQ(run.sources[2].offset, 256u);
    EXPECT_EQ(run.sources[1].offset, 256u + 64);
    EXPECT_EQ(run.sources[1].width, 8u);
    // Edges 4 and 12 count pixels in the request and become 2 and 6 in elements of two pixels. The
    // rows are unchanged.
    EXPECT_EQ(run.rects, (std::vector<InternalOpRect>{{2, 0, 6, 8}}));

    device_.runs.clear();
    request.destination = Surface(PixelFormat::Yuv422UY0VY1, 16, 16);
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::NotSupported);
    EXPECT_TRUE(device_.runs.empty());
}

TEST_F(Translators, GeneratesMipsLevelByLevel) {
    std::vector<SurfaceDesc> levels;
    for (uint32_t slice = 0; slice < 2; ++slice) {
        for (uint32_t level = 0; level < 3; ++level) {
            SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 16 >> level, 16 >> level);
            // The offset serves as a name tag, ten times the array index slice * 3 + level, so
            // dividing by 10 tells which surface a run used.
            surface.offset = 10 * (slice * 3 + level);
            levels.push_back(surface);
        }
    }
    MipRequest request{0, 0, 2, 3, levels.data()};
    EXPECT_EQ(TranslateGenerateMips(device_, &state_, request), OpStatus::Done);
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (const RecordingDevice::Run& run : device_.runs) {
        pairs.emplace_back(run.sources[0].offset / 10, run.targets[0].offset / 10);
    }
    // Both slices are taken to level 1 before either goes on to level 2: index 3 is slice 1, level
    // 0. A level is read from the one above it, so that one has to be written first.
    EXPECT_EQ(pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {3, 4}, {1, 2}, {4, 5}}));

    device_.runs.clear();
    std::vector<SurfaceDesc> volume = {Surface(PixelFormat::R8G8B8A8Unorm, 8, 8),
                                       Surface(PixelFormat::R8G8B8A8Unorm, 4, 4)};
    volume[0].depth = 8;
    volume[1].depth = 4;
    request = {0, 0, 1, 2, volume.data()};
    EXPECT_EQ(TranslateGenerateMips(device_, &state_, request), OpStatus::Done);
    // Depth 8 halves to 4, which gives one run for each destination slice; destination slice 3
    // reads from source slice 6.
    ASSERT_EQ(device_.runs.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device_.runs[i].sources[0].slice, 2 * i);
        EXPECT_EQ(device_.runs[i].targets[0].slice, i);
    }

    // One level or none: nothing to generate, but a zero slice count still becomes 1 and the state takes the
    // request's predicate.
    device_.runs.clear();
    for (uint32_t count : {0u, 1u}) {
        // The state starts with the opposite of the expected predicate, so a translator that
        // returned early without storing it would fail the check below.
        state_.predicated = count == 0;
        request = {count == 0 ? 0u : 1u, 0, 0, count, volume.data()};
        EXPECT_EQ(TranslateGenerateMips(device_, &state_, request), OpStatus::Done) << count;
        EXPECT_EQ(request.sliceCount, 1u);
        EXPECT_EQ(state_.predicated, count == 1) << count;
    }
    EXPECT_TRUE(device_.runs.empty());
}

// The way a resolve takes, or why it is refused, by its mode, its filter, the sample counts and the formats.
TEST_F(Translators, ResolvesTakeTheWayOfTheirModeAndFilter) {
    using enum PixelFormat;
    constexpr OpStatus kDone = OpStatus::Done;
    constexpr OpStatus kRefused = OpStatus::NotSupported;
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t filter;
        uint32_t samples;
        uint32_t fragments;
        uint32_t srcSamples;
        PixelFormat source;
        PixelFormat destination;
        uint32_t writeMask;
        OpStatus status;
        size_t runs;  // 2: two or more.
        OpKind last;
    };
    // Mode 0 succeeds without a run. A filter is used when the request's sample count does not
    // differ from the source's; otherwise a plain resolve runs. In mode 2 a source with fewer
    // fragments than samples is refused in the filtered rows, while mode 4 accepts it. A write
    // mask of 0 or 15 passes and 3 does not. In the rows refused here the last column is not
    // compared, as they have no run.
    const Case cases[] = {
        {"nothing to do", 0, 3, 4, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kDone, 0, OpKind::Copy},
        {"plain", 2, 0, 4, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kDone, 1, OpKind::Resolve},
        {"filtered", 2, 3, 4, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 15, kDone, 2, OpKind::MultiPassResolveFinal},
        {"filter of other samples", 2, 3, 4, 4, 2, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kDone, 1, OpKind::Resolve},
        {"16 of 8 filtered", 2, 3, 16, 8, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kRefused, 0, OpKind::Copy},
        {"16 of 8 with coverage", 4, 3, 16, 8, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kDone, 2,
         OpKind::MultiPassResolveFinalWithCoverage},
        {"8 of 4 filtered", 2, 3, 8, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kRefused, 0, OpKind::Copy},
        {"coverage", 4, 0, 8, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 0, kDone, 1, OpKind::ResolveWithCachedMetadata},
        {"partial mask", 2, 0, 4, 4, 0, R8G8B8A8Unorm, R8G8B8A8Unorm, 3, kRefused, 0, OpKind::Copy},
        {"direct between formats", 1, 0, 4, 4, 0, R8G8B8A8Unorm, R8G8B8A8Snorm, 0, kRefused, 0, OpKind::Copy},
        {"depth", 2, 0, 4, 4, 0, D32Float, D32Float, 0, kRefused, 0, OpKind::Copy},
        {"depth of one sample", 2, 0, 4, 4, 1, D32Float, D32Float, 0, kDone, 1, OpKind::Resolve},
    };
    // The sources borrow this array through their layout, so it is declared outside the loop and
    // outlives the requests. The formula yields values from -7 to 7.
    std::array<int32_t, 32> positions{};
    for (uint32_t i = 0; i < positions.size(); ++i) {
        positions[i] = static_cast<int32_t>(i % 15) - 7;
    }
    for (const Case& c : cases) {
        device_.runs.clear();
        ResolveRequest request;
        request.resolveMode = c.mode;
        request.filter = c.filter;
        request.srcSamples = c.srcSamples;
        request.writeMask = c.writeMask;
        request.source = Surface(c.source, 16, 16, c.samples);
        request.source.fragments = c.fragments;
        request.source.layout.positions[0] = positions.data();
        // The coverage resolves read the source's fragment mask.
        if (c.mode == 4) {
            // A plane counts as present once its allocation is not 0; the number itself has no
            // further meaning here.
            request.source.fragmentMaskPlane.allocation = 7;
        }
        request.destination = Surface(c.destination, 16, 16);
        EXPECT_EQ(TranslateResolve(device_, &state_, request), c.status) << c.name;
        // Rows with 0 or 1 are compared exactly. The value 2 marks a multi-pass resolve, which has
        // to produce at least three runs.
        if (c.runs < 2) {
            EXPECT_EQ(device_.runs.size(), c.runs) << c.name;
        } else {
            EXPECT_GT(device_.runs.size(), 2u) << c.name;
        }
        if (!device_.runs.empty()) {
            const InternalOpRecord& last = device_.runs.back().record;
            EXPECT_EQ(last.kind, c.last) << c.name;
            EXPECT_EQ(last.writeMask, kAllChannels) << c.name;
            if (c.runs == 1 && c.last == OpKind::Resolve) {
                EXPECT_EQ(last.routeRequest, 0u) << c.name;
                // A sample count given by the request wins over the surface's own: the row with 4
                // samples and a requested 2 passes 2 on, the plain row passes 4.
                EXPECT_EQ(last.kindValue, c.srcSamples ? c.srcSamples : c.samples) << c.name;
            }
        }
    }
    // Without a fragment mask the coverage resolve is refused, so that the caller takes another way.
    device_.runs.clear();
    ResolveRequest coverage{.resolveMode = 4};
    coverage.source = Surface(R8G8B8A8Unorm, 16, 16, 8);
    coverage.source.fragments = 4;
    coverage.destination = Surface(R8G8B8A8Unorm, 16, 16);
    EXPECT_EQ(TranslateResolve(device_, &state_, coverage), kRefused);
    EXPECT_TRUE(device_.runs.empty());
}

// Mode 5 keeps the stencil channel of its write mask only when both surfaces have a stencil plane; the request's
// bit 4 leaves the fast-clear planes uncopied.
TEST_F(Translators, MetadataResolvesKeepTheStencilMaskOfTwoStencilPlanes) {
    ResolveRequest request;
    request.resolveMode = resolve_mode::kMetadata;
    request.flags = 1 << 4;
    request.writeMask = 0x3;
    request.source = Surface(PixelFormat::D24UnormS8Uint, 16, 16, 4);
    request.source.fastClearPlane.allocation = 5;
    request.destination = Surface(PixelFormat::D24UnormS8Uint, 16, 16);
    request.destination.fastClearPlane.allocation = 6;
    for (const bool stencilPlanes : {false, true}) {
        device_.runs.clear();
        request.source.stencilPlane.allocation = stencilPlanes ? 8 : 0;
        request.destination.stencilPlane.allocation = stencilPlanes ? 9 : 0;
        EXPECT_EQ(TranslateResolve(device_, &state_, request), OpStatus::Done);
        ASSERT_EQ(device_.runs.size(), 1u);
        EXPECT_EQ(device_.runs[0].record.kind, OpKind::SplitDepthStencil);
        // Bit 1 of the mask is dropped when the stencil planes are absent, so 0x3 becomes 0x1. The
        // split still runs for what remains.
        EXPECT_EQ(device_.runs[0].record.writeMask, stencilPlanes ? 0x3u : 0x1u);
    }
    // Without the bit the planes are copied, which no address library here can describe.
    device_.runs.clear();
    request.flags = 0;
    EXPECT_EQ(TranslateResolve(device_, &state_, request), OpStatus::NotSupported);
    // The depth-stencil split has already run when the plane copy is refused. NotSupported
    // therefore does not mean that nothing was executed.
    EXPECT_EQ(device_.runs.size(), 1u);
}

TEST_F(Translators, MetadataOperationsPickTheirKinds) {
    MetadataRequest request;
    request.flags = MetadataRequest::kInPlace;
    request.surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    // Without a compression plane there is nothing to decompress, and the request succeeds with no
    // run.
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::Done);
    EXPECT_TRUE(device_.runs.empty());

    request.surface.compressionPlane.allocation = 3;
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::Done);
    // The two kinds of refusal differ: sub-operation 5 is NotSupported, 9 is InvalidRequest.
    // Sub-operation 3 is refused here together with a partial write mask. The run found at the end
    // belongs to the earlier request that returned Done.
    request.subOp = 5;
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::NotSupported);
    request.subOp = 9;
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::InvalidRequest);
    request.subOp = 3;
    request.writeMask = 1;
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::NotSupported);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::DecompressCompressionPlane);
}

// The metadata step of a resolve splits the source's planes into the destination first; only when both sides carry a
// fast-clear plane does it copy one plane into the other, on the compute path, with the cache's surface for the pair as
// second source.
TEST_F(Translators, ResolveMetadataCopiesFastClearPlanesOnlyWhenBothHaveThem) {
    SurfaceDesc source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 4);
    SurfaceDesc destination = Surface(PixelFormat::R8G8B8A8Snorm, 16, 16);
    // Runs ResolveMetadata on a fresh record and returns its status together with whether it left
    // kMetadataOnly set. The surfaces are captured by reference, so planes added between the calls
    // take effect in the next one.
    auto resolve = [&](uint32_t mode) {
        device_.runs.clear();
        InternalOpRecord record;
        // Initialisation resets the record to its defaults, so it has to come before the fields
        // are filled in.
        InitInternalOpRecord(device_, record);
        record.kind = OpKind::Resolve;
        record.state = &state_;
        record.mode = mode;
        record.writeMask = 0x3;
        record.srcSurfaces = &source;
        record.srcCount = 1;
        record.dstSurfaces = &destination;
        record.dstCount = 1;
        const OpStatus status = device_.ResolveMetadata(record);
        return std::pair{status, (record.options & op_option::kMetadataOnly) != 0};
    };

    // With no fast-clear plane on either surface, mode 2 is refused before the split.
    EXPECT_EQ(resolve(2).first, OpStatus::NotSupported);
    EXPECT_TRUE(device_.runs.empty());

    source.fastClearPlane.allocation = 5;
    // A plane on the source alone is enough for the split, and the record comes back marked as
    // metadata only. Once both surfaces have a plane that mark stays off, as the later calls show.
    EXPECT_EQ(resolve(0), std::pair(OpStatus::Done, true));
    ASSERT_EQ(device_.runs.size(), 1u);
    const RecordingDevice::Run& split = device_.runs[0];
    EXPECT_EQ(split.record.kind, OpKind::SplitDepthStencil);
    EXPECT_EQ(split.record.writeMask, 0x3u);
    // The split writes its depth surface, the source, into its target, the destination.
    ASSERT_EQ(split.targets.size(), 1u);
    EXPECT_EQ(split.targets[0].fastClearPlane.allocation, 0u);
    EXPECT_EQ(split.targets[0].samples, destination.samples);
    EXPECT_EQ(split.targets[0].format, PixelFormat::R8G8B8A8Snorm);

    // Planes that no library describes are not copied.
    destination.fastClearPlane.allocation = 6;
    EXPECT_EQ(resolve(0), std::pair(OpStatus::NotSupported, false));
    // The one run is the split, which comes before the plane copy is found to be impossible.
    EXPECT_EQ(device_.runs.size(), 1u);

    const sim::TileTables tables = sim::MakeTileTables(130, 8);
    const addr::LibraryPtr library = testing::CreateLibrary(130, tables);
    device_.surfaceAddressLibrary = library.get();
    EXPECT_EQ(resolve(0), std::pair(OpStatus::Done, false));
    // The library belongs to this test while the device outlives the test body, so the borrowed
    // pointer is taken back. This happens before the assertions, because a failing ASSERT returns
    // at once and would leave it dangling.
    device_.surfaceAddressLibrary = nullptr;
    ASSERT_EQ(device_.runs.size(), 2u);
    const RecordingDevice::Run& copy = device_.runs[1];
    EXPECT_EQ(copy.record.kind, OpKind::MetadataPlaneCopy);
    // The split kept the record's mask of 0x3, but the plane copy moves raw metadata and writes
    // all channels.
    EXPECT_EQ(copy.record.writeMask, kAllChannels);
    ASSERT_EQ(copy.sources.size(), 2u);
    ASSERT_EQ(copy.targets.size(), 1u);
    EXPECT_EQ(copy.sources[0].allocation, 5u);
    EXPECT_EQ(copy.targets[0].allocation, 6u);
    // The plane is treated as a single row of elements, and the rectangle covers that row
    // completely.
    EXPECT_EQ(copy.targets[0].height, 1u);
    ASSERT_EQ(copy.rects.size(), 1u);
    EXPECT_EQ(copy.rects[0], (InternalOpRect{0, 0, static_cast<int32_t>(copy.targets[0].width), 1}));
}

// The long form ping-pongs between two pairs of scratch surfaces and ends on the pair its last pass wrote; the
// short form goes through one.
TEST_F(Translators, MultiPassRunsEachFormThroughItsScratchSurfaces) {
    MultiPassRequest request;
    request.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 4);
    request.source.libraryWord = 7;
    request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    const uint32_t t0 = SizedCache::MarkOf(CacheKind::ByteScratchC);
    // Pair a uses sub-kinds 2 and 3 of the indexed scratch surfaces, pair b sub-kinds 0 and 1. The
    // marks let the test tell them apart without real memory.
    const std::array<uint32_t, 2> a = {SizedCache::MarkOf(CacheKind::IndexedScratch, 2),
                                       SizedCache::MarkOf(CacheKind::IndexedScratch, 3)};
    const std::array<uint32_t, 2> b = {SizedCache::MarkOf(CacheKind::IndexedScratch, 0),
                                       SizedCache::MarkOf(CacheKind::IndexedScratch, 1)};
    using Marks = std::vector<uint32_t>;
    auto marks = [](const std::vector<SurfaceDesc>& surfaces) {
        Marks result;
        for (const SurfaceDesc& surface : surfaces) {
            result.push_back(surface.libraryWord);
        }
        return result;
    };

    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::Done);
    // One first pass, eight ping-pong passes and one final pass.
    ASSERT_EQ(device_.runs.size(), 10u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::MultiPassFirst);
    EXPECT_EQ(marks(device_.runs[0].sources), Marks{7});
    EXPECT_EQ(marks(device_.runs[0].targets), Marks{t0});
    for (uint32_t j = 0; j < 8; ++j) {
        const RecordingDevice::Run& run = device_.runs[1 + j];
        EXPECT_EQ(run.record.kind, OpKind::MultiPassPingPong) << j;
        EXPECT_EQ(run.record.kindParam, j);
        // Pass j reads the surfaces at j % 2 and writes those at (j + 1) % 2, so it never reads
        // what it writes. Pass 0 has no earlier b to read and gets a[0] in that place. Pass 7
        // writes a[0] and b[0], which is why the final pass reads exactly these.
        EXPECT_EQ(marks(run.sources), (Marks{t0, a[j % 2], j > 0 ? b[j % 2] : a[0]})) << j;
        EXPECT_EQ(marks(run.targets), (Marks{a[(j + 1) % 2], b[(j + 1) % 2]})) << j;
    }
    EXPECT_EQ(device_.runs[9].record.kind, OpKind::MultiPassFinal);
    EXPECT_EQ(marks(device_.runs[9].sources), (Marks{7, a[0], b[0]}));
    for (const RecordingDevice::Run& run : device_.runs) {
        // Although the passes depend on one another, they carry no chain marks, unlike the planes
        // of a planar YUV copy.
        EXPECT_EQ(run.record.runState & (op_run::kNotFirst | op_run::kNotLast), 0u);
        EXPECT_NE(run.record.flags & op_flag::kSourceHasAlpha, 0u);
    }

    device_.runs.clear();
    request.flags = MultiPassRequest::kShortForm;
    const uint32_t c = SizedCache::MarkOf(CacheKind::IndexedScratch, 4);
    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 3u);
    EXPECT_EQ(device_.runs[1].record.kind, OpKind::MultiPassShortMiddle);
    EXPECT_EQ(marks(device_.runs[1].sources), Marks{t0});
    EXPECT_EQ(marks(device_.runs[1].targets), Marks{c});
    EXPECT_EQ(device_.runs[2].record.kind, OpKind::MultiPassShortFinal);
    EXPECT_EQ(marks(device_.runs[2].sources), (Marks{7, c}));

    device_.runs.clear();
    state_.surfaceCache = nullptr;
    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::NotSupported);
    // The cache is put back so that the size mismatch below is the reason for its refusal, and not
    // a missing cache.
    state_.surfaceCache = &cache_;
    EXPECT_EQ(TranslateMultiPass(device_, nullptr, request), OpStatus::InvalidRequest) << "no state";
    // Source and destination have to agree in size: 8 against a source width of 16 is an invalid
    // request.
    request.destination.width = 8;
    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::InvalidRequest);
    EXPECT_TRUE(device_.runs.empty());
}

// A surface's fast-clear plane read through a linear view into a 16-bit or two-16-bit destination, after the
// whole-surface pass over the plane; refused with 1 when the destination's element does not fit.
TEST_F(Translators, FastClearPlaneOperationsViewThePlaneLinearly) {
    PlaneToSurfaceRequest request;
    request.mode = 6;
    request.variant = PlaneToSurfaceRequest::kTwoChannelVariant;
    request.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 12);
    request.destination = Surface(PixelFormat::R32Uint, 16, 12);
    // The source has no fast-clear plane yet, and the request is answered with Incomplete rather
    // than an error.
    EXPECT_EQ(TranslatePlaneToSurface(device_, &state_, request), OpStatus::Incomplete);
    request.source.fastClearPlane.allocation = 7;
    request.source.fastClearPlane.offset = 0x100;
    request.source.metaFlags = 1 << 1;
    request.tailWord = 3 << 15;
    request.variant = 0;
    // Now the plane is present but the variant is 0, which does not go with the 32-bit
    // destination. No run may have happened for either refusal.
    EXPECT_EQ(TranslatePlaneToSurface(device_, &state_, request), OpStatus::Incomplete);
    EXPECT_TRUE(device_.runs.empty());

    request.variant = PlaneToSurfaceRequest::kTwoChannelVariant;
    EXPECT_EQ(TranslatePlaneToSurface(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 2u);
    // The pass over the whole plane has to come first, as the second run reads what that pass
    // leaves in it.
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::FastClearPlaneWhole);
    const RecordingDevice::Run& run = device_.runs[1];
    EXPECT_EQ(run.record.kind, OpKind::FastClearPlaneToSurface);
    EXPECT_EQ(run.record.mode, 6u);
    ASSERT_EQ(run.sources.size(), 2u);
    // The address table from the cache is source 0 and the plane itself source 1; swapping them
    // would make the pass read the table as metadata.
    EXPECT_EQ(run.sources[0].libraryWord, SizedCache::MarkOf(CacheKind::AddressTable));
    const SurfaceDesc& plane = run.sources[1];
    EXPECT_EQ(plane.allocation, 7u);
    EXPECT_EQ(plane.offset, 0x100u);
    EXPECT_EQ(plane.format, PixelFormat::R32Uint);
    EXPECT_EQ(plane.tilingMode, addr::TileMode::LinearAligned);
    EXPECT_EQ(plane.tileModeIndex, device_.FindLinearMode());
    // The view's size does not follow the 16 x 12 surface: it spans 8192 x 4 = 32768 elements of 4
    // bytes, 131072 bytes in total.
    EXPECT_EQ(plane.width, 8192u);
    EXPECT_EQ(plane.pitch, 8192u);
    EXPECT_EQ(plane.height, 4u);
    ASSERT_EQ(run.targets.size(), 1u);
    // The R32Uint destination is rewritten as two 16-bit channels. An element stays 4 bytes wide,
    // so the addresses do not change.
    EXPECT_EQ(run.targets[0].format, PixelFormat::R16G16Uint);
    EXPECT_EQ(run.rects, (std::vector<InternalOpRect>{{0, 0, 16, 12}}));
    EXPECT_EQ(run.params, (std::vector<uint32_t>{2, 1, 0, 0}));

    device_.runs.clear();
    SurfaceToSurfaceRequest other;
    other.param = 9;
    other.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 12);
    other.destination = Surface(PixelFormat::R8G8B8A8Unorm, 8, 6);
    EXPECT_EQ(TranslateSurfaceToSurface(device_, &state_, other), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::SurfaceToSurfaceWithParam);
    // The rectangle comes from the destination's 8 x 6, not from the larger source.
    EXPECT_EQ(device_.runs[0].rects, (std::vector<InternalOpRect>{{0, 0, 8, 6}}));
    EXPECT_EQ(device_.runs[0].params, (std::vector<uint32_t>{9, 0, 0, 0}));

    DepthPlaneRequest whole;
    whole.variant = DepthPlaneRequest::kFastClearPlaneVariant;
    whole.destination = other.destination;
    // This request names no source, and it is refused before another run is added.
    EXPECT_EQ(TranslateDepthPlane(device_, &state_, whole), OpStatus::InvalidRequest);
    EXPECT_EQ(device_.runs.size(), 1u);
}

TEST_F(Translators, SurfaceAndBandCopiesCheckTheirRequests) {
    SurfaceCopyRequest copy;
    copy.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    copy.destination = Surface(PixelFormat::R8G8B8A8Snorm, 16, 16);
    // Unorm and Snorm elements have the same size, yet the copy asks for identical formats and
    // does not reinterpret one as the other.
    EXPECT_EQ(TranslateSurfaceCopy(&state_, copy), OpStatus::NotSupported);
    copy.destination.format = copy.source.format;
    copy.path = op_path::kDmaEngine;
    const std::vector<InternalOpRect> rects(7, InternalOpRect{0, 0, 2, 2});
    // On the DMA path 7 rectangles are too many and 6 are accepted. The six go out in a single
    // run, so the limit applies to one record.
    copy.rectCount = 7;
    copy.srcRects = copy.dstRects = rects.data();
    EXPECT_EQ(TranslateSurfaceCopy(&state_, copy), OpStatus::InvalidRequest);
    copy.rectCount = 6;
    EXPECT_EQ(TranslateSurfaceCopy(&state_, copy), OpStatus::Done);
    EXPECT_EQ(device_.runs.size(), 1u);

    BandCopyRequest band;
    band.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 100);
    band.destination = band.source;
    band.rowCount = 10;
    // 95 + 10 = 105 runs past the 100 rows of the surface. A band from 90 ends at 100 exactly,
    // which is allowed because the end row is exclusive.
    band.firstRow = 95;
    EXPECT_EQ(TranslateBandCopy(&state_, band), OpStatus::InvalidRequest);
    band.firstRow = 90;
    EXPECT_EQ(TranslateBandCopy(&state_, band), OpStatus::Done);
    EXPECT_EQ(device_.runs.back().rects[0], (InternalOpRect{0, 90, 16, 100}));
}

TEST_F(Translators, YuvConversionsCheckTheirLayouts) {
    YuvConversionRequest request;
    request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 8, 8);
    request.sources[0] = Surface(PixelFormat::R8G8B8A8Uint, 16, 8);
    request.layout = 10;
    EXPECT_EQ(TranslateYuvConversion(&state_, request), OpStatus::InvalidRequest);
    request.layout = 1;
    // For layout 1 a source as wide as the 8-pixel destination is refused, while one of 16 is
    // accepted.
    request.sources[0].width = 8;
    EXPECT_EQ(TranslateYuvConversion(&state_, request), OpStatus::InvalidRequest);
    request.sources[0].width = 16;
    request.flags = YuvConversionRequest::kSingleSource;
    EXPECT_EQ(TranslateYuvConversion(&state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::YuvConversion);
    // The record carries two sources even though the request filled in one and set the
    // single-source flag.
    EXPECT_EQ(device_.runs[0].record.srcCount, 2u);
}

// A quarter turn one way in the request is one the other way on the surface; the source channels turn with it, and
// so do the destination's when the planes' edges are computed.
TEST_F(Translators, YuvConversionsTurnBothChannelMaps) {
    struct Case {
        uint32_t rotation;
        uint32_t flags;
        std::array<uint32_t, 4> source;
        std::array<uint32_t, 4> destination;
    };
    constexpr std::array<uint32_t, 4> kIdentity = {0, 1, 2, 3};
    // Without kOneSurface, rotation r puts (i + r) % 4 at position i in both maps: 1 gives {1, 2,
    // 3, 0}. TranslateCopy turns the other way, with {3, 0, 1, 2} for the same number. In the last
    // case kOneSurface leaves the destination map at the identity.
    for (const Case& c : {Case{0, 0, kIdentity, kIdentity}, Case{1, 0, {1, 2, 3, 0}, {1, 2, 3, 0}},
                          Case{2, 0, {2, 3, 0, 1}, {2, 3, 0, 1}}, Case{3, 0, {3, 0, 1, 2}, {3, 0, 1, 2}},
                          Case{1, YuvConversionRequest::kOneSurface, {1, 2, 3, 0}, kIdentity}}) {
        device_.runs.clear();
        YuvConversionRequest request;
        request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 8, 8);
        request.sources[0] = Surface(PixelFormat::R8G8B8A8Uint, 16, 16);
        request.layout = 1;
        request.rotation = c.rotation;
        request.flags = YuvConversionRequest::kSingleSource | c.flags;
        ASSERT_EQ(TranslateYuvConversion(&state_, request), OpStatus::Done) << c.rotation;
        ASSERT_EQ(device_.runs.size(), 1u);
        EXPECT_EQ(device_.runs[0].record.srcChannelMap, c.source) << c.rotation;
        EXPECT_EQ(device_.runs[0].record.dstChannelMap, c.destination) << c.rotation << " " << c.flags;
    }
}

TEST_F(Translators, BufferFillsCheckAlignmentAndExtraWords) {
    MemoryFillRequest fill;
    fill.flags = memory_flag::kWords;
    fill.elementCount = 6;
    // The elements are 4-byte words, so an offset of 2 is refused and 4 passes.
    fill.offset = 2;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::NotSupported);
    fill.offset = 4;
    // An extra word is accepted on the CP DMA path alone: the same request is invalid before the
    // path is set and succeeds after.
    fill.extra = 1;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::InvalidRequest);
    fill.path = op_path::kCpDma;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.path, 1u);
    EXPECT_EQ(device_.runs[0].targets[0].format, PixelFormat::R32Uint);
    // A buffer has no tiling, so it is described as a surface without a table entry.
    EXPECT_EQ(device_.runs[0].targets[0].tileModeIndex, SurfaceDesc::kNoTableEntry);
}

TEST_F(Translators, CountsFragmentBits) {
    SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 4, 4, 8);
    surface.fragments = 4;
    // The width depends on both counts: 4 fragments take 4 bits with 8 samples but 2 bits with 4
    // samples. A fragment count of 3 is no power of two and yields 0, meaning no mask.
    EXPECT_EQ(device_.FragmentBitsOf(surface), 4u);
    surface.samples = 4;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 2u);
    surface.fragments = 3;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 0u);
    // Sixteen fragments have no fragment mask, though sixteen samples with fewer do.
    surface.samples = 16;
    surface.fragments = 16;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 0u);
    surface.fragments = 8;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 4u);
}

// After an expansion each sample names its own fragment; samples past the last fragment name the last one, never a
// fragment the surface does not have.
TEST_F(Translators, ExpandedFragmentMasksNameOnlyFragmentsThatExist) {
    struct Case {
        uint32_t samples, fragments;
        uint64_t mask;
    };
    // Sample 0 sits in the lowest bits. With 8 samples and 4 fragments a sample takes 4 bits:
    // samples 0 to 3 name 0, 1, 2 and 3, and samples 4 to 7 repeat 3, giving 0x33333210. A
    // fragment count of 0 stands for one fragment per sample, so {2, 0} matches {2, 2}.
    for (const Case& c :
         {Case{2, 2, 0b10}, Case{4, 2, 0b01'01'01'00}, Case{4, 4, 0b11'10'01'00}, Case{8, 4, 0x33333210},
          Case{8, 8, 0x76543210}, Case{16, 8, 0x7777777776543210}, Case{2, 0, 0b10}}) {
        SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 4, 4, c.samples);
        surface.fragments = c.fragments;
        EXPECT_EQ(device_.IdentityFragmentMask(surface), c.mask) << c.samples << " samples, " << c.fragments;
    }
}

// A surface resolves in place when every sample has its own fragment and the fragments fit the compute pass; the
// wide chips keep their depth-stencil formats out of it.
TEST_F(Translators, ResolvesInPlaceOnlyWhatTheComputePassFits) {
    struct Case {
        const char* what;
        PixelFormat format;
        uint32_t samples, fragments, options, mode;
        bool wide;
        bool expected;
    };
    // Fragments of 0 again mean as many as there are samples, so the rows with 0 pass the equality
    // test and 8 samples over 4 fragments fail it. The same depth-stencil surface appears once for
    // a narrow and once for a wide chip, so that the chip flag alone decides.
    const Case cases[] = {
        {"two fragments of four bytes", PixelFormat::R8G8B8A8Unorm, 2, 0, 0, 0, false, true},
        {"four fragments of four bytes", PixelFormat::R8G8B8A8Unorm, 4, 4, 0, 0, false, true},
        {"four fragments of eight bytes", PixelFormat::R16G16B16A16Float, 4, 0, 0, 0, false, false},
        {"eight fragments of sixteen bytes", PixelFormat::R32G32B32A32Float, 8, 0, 0, 0, false, true},
        {"fewer fragments than samples", PixelFormat::R8G8B8A8Unorm, 8, 4, 0, 0, false, false},
        {"one fragment", PixelFormat::R8G8B8A8Unorm, 1, 0, 0, 0, false, false},
        {"refused by the request", PixelFormat::R8G8B8A8Unorm, 4, 0, op_option::kNoInPlaceResolve, 0, false, false},
        {"mode 1", PixelFormat::R8G8B8A8Unorm, 4, 0, 0, 1, false, false},
        {"depth-stencil on a narrow chip", PixelFormat::D24UnormS8Uint, 4, 0, 0, 0, false, true},
        {"depth-stencil on a wide chip", PixelFormat::D24UnormS8Uint, 4, 0, 0, 0, true, false},
        {"32-bit depth and stencil on a wide chip", PixelFormat::D32FloatS8Uint, 8, 0, 0, 0, true, false},
        {"colour on a wide chip", PixelFormat::R8G8B8A8Unorm, 4, 0, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        // The flag is written for every row in both directions, so a wide row cannot influence the
        // narrow one after it.
        device_.chipFlags = c.wide ? chip_flag::kWideMicroField : 0;
        SurfaceDesc surface = Surface(c.format, 4, 4, c.samples);
        surface.fragments = c.fragments;
        InternalOpRecord record;
        record.options = c.options;
        record.mode = c.mode;
        EXPECT_EQ(device_.CanResolveInPlace(record, surface), c.expected) << c.what;
    }
    device_.chipFlags = 0;
}

// Whatever a record held before, it starts from the identity channel maps and one slice; its sequence marks
// are set exactly when the device's option asks for them, and it carries no options.
TEST_F(Translators, FreshRecordsStartFromTheirDefaults) {
    for (const uint32_t options : {0u, option_flag::kRecordsNotFirstNotLast}) {
        device_.optionFlags = options;
        InternalOpRecord record;
        // Each field starts from a value that differs from its default, so a field that
        // initialisation forgot would be noticed.
        record.kind = OpKind::Resolve;
        record.options = record.runState = ~0u;
        record.srcChannelMap = record.dstChannelMap = {3, 3, 3, 3};
        record.firstSlice = 4;
        record.endSlice = 9;
        record.writeMask = 5;
        InitInternalOpRecord(device_, record);
        EXPECT_EQ(record.kind, OpKind::Copy);
        EXPECT_EQ(record.options, 0u);
        EXPECT_EQ(record.runState, options ? op_run::kNotFirst | op_run::kNotLast : 0u);
        EXPECT_EQ(record.srcChannelMap, (std::array<uint32_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(record.dstChannelMap, (std::array<uint32_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(record.firstSlice, 0u);
        // The end slice is exclusive: 0 to 1 is one slice.
        EXPECT_EQ(record.endSlice, 1u);
        // The mask starts at 0, so whoever fills the record has to choose the channels.
        EXPECT_EQ(record.writeMask, 0u);
    }
}

TEST(ReportRemaining, CountsTheDetailListOfASingleRectangle) {
    InternalOpRecord record;
    // With a single rectangle the progress is measured in clip rectangles instead, from
    // clipRectCount and nextClipRect.
    record.rectCount = 1;
    record.clipRectCount = 5;
    // The position lies beyond the count of 5. The difference must be held at 0, since 5 - 7 in
    // unsigned arithmetic would wrap to a huge remainder. The 9 preset below shows that the output
    // is written even when nothing is left.
    record.nextClipRect = 7;
    uint32_t remaining = 9;
    EXPECT_EQ(ReportRemaining(record, OpStatus::Done, remaining), OpStatus::Done);
    EXPECT_EQ(remaining, 0u);
    record.nextClipRect = 2;
    // Two of five are done, so 3 remain and Done is lowered to Incomplete.
    EXPECT_EQ(ReportRemaining(record, OpStatus::Done, remaining), OpStatus::Incomplete);
    EXPECT_EQ(remaining, 3u);
}

}  // namespace
}  // namespace yub::iop
