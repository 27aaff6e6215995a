#include <gtest/gtest.h>

#include <vector>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/surface_cache.h"
#include "tests/driver/formats/library_allocator.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

// Remembers each record it is asked to run, with copies of what it points at, and completes a chosen number
// of rectangles.
class RecordingDevice : public InternalOpDevice {
public:
    struct Run {
        InternalOpRecord record;
        std::vector<SurfaceDesc> sources;
        std::vector<SurfaceDesc> targets;
        std::vector<InternalOpRect> rects;
        std::vector<uint32_t> color;
    };

    RecordingDevice() {
        formatLibrary.reset(NewLibraryObject<FormatLibrary>(AbsentChannelMode::Zero));
        tileModes = testing::OpHost::kTileModes.data();
        tileModeCount = static_cast<int32_t>(testing::OpHost::kTileModes.size());
    }

    OpStatus Execute(InternalOpRecord& record) override {
        Run run{record, {}, {}, {}, {}};
        if (record.srcSurfaces) {
            run.sources.assign(record.srcSurfaces, record.srcSurfaces + record.srcCount);
        }
        if (record.dstSurfaces) {
            run.targets.assign(record.dstSurfaces, record.dstSurfaces + record.dstCount);
        }
        if (record.dstRects) {
            run.rects.assign(record.dstRects, record.dstRects + record.rectCount);
        }
        if (record.color) {
            run.color.assign(record.color, record.color + 4);
        }
        runs.push_back(run);
        record.rectsDone = std::min(completeRects, record.rectCount);
        return runs.size() == failAt + 1 ? OpStatus::NoRoom : OpStatus::Done;
    }

    std::vector<Run> runs;
    uint32_t completeRects = ~0u;
    size_t failAt = ~size_t{0};
};

// Builds every entry it is asked for as a surface of the request's size.
class SizedCache : public InternalSurfaceCache {
public:
    using InternalSurfaceCache::InternalSurfaceCache;

protected:
    OpStatus Build(CacheKind, const CacheRequest& request, CacheEntry& entry) override {
        entry.key = {request.request->pitch, request.request->rowsPerSlice};
        entry.surface.width = request.request->width;
        entry.surface.height = request.request->height;
        return OpStatus::Done;
    }
};

SurfaceDesc Surface(PixelFormat format, uint32_t width, uint32_t height, uint32_t samples = 1) {
    SurfaceDesc surface;
    surface.format = format;
    surface.width = surface.pitch = width;
    surface.height = surface.rowsPerSlice = height;
    surface.samples = samples;
    surface.tileModeIndex = 2;
    return surface;
}

// The allocator is in place before the recording device builds its format table.
class Translators : private testing::HeapLibraryAllocator, public ::testing::Test {
protected:
    Translators() {
        state_.device = &device_;
        state_.surfaceCache = &cache_;
    }
    ~Translators() override { cache_.ReleaseAll(); }

    ClearRequest ColorClear(const SurfaceDesc& target, const InternalOpRect* rects, uint32_t count) {
        ClearRequest request;
        request.flags = clear_flag::kColor;
        request.colorTarget = target;
        request.rects = rects;
        request.rectCount = count;
        return request;
    }

    RecordingDevice device_;
    InternalOpState state_;
    SizedCache cache_{device_};
};

TEST_F(Translators, ClearChecksItsRequest) {
    const SurfaceDesc target = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    const InternalOpRect bad{5, 0, 3, 10};
    ClearRequest request = ColorClear(target, &bad, 1);
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::InvalidRequest);

    const InternalOpRect part{0, 0, 8, 8};
    request = ColorClear(target, &part, 1);
    request.flags = clear_flag::kStencil | clear_flag::kMatchStoredStencil;
    request.depthTarget = Surface(PixelFormat::D24UnormS8Uint, 16, 16);
    request.depthTarget.storedStencil = 3;
    request.stencilValue = 4;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::InvalidRequest);
    request.stencilValue = 3;
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    EXPECT_EQ(device_.runs.size(), 1u);

    const std::vector<InternalOpRect> nine(9, part);
    request = ColorClear(Surface(PixelFormat::Yuv420PlanesUV, 16, 16), nine.data(), 9);
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::NotSupported);
    EXPECT_EQ(device_.runs.size(), 1u);
}

TEST_F(Translators, ClearReportsTheRectanglesLeft) {
    const std::vector<InternalOpRect> rects(10, InternalOpRect{0, 0, 4, 4});
    ClearRequest request = ColorClear(Surface(PixelFormat::R8G8B8A8Unorm, 16, 16), rects.data(), 10);
    device_.completeRects = 4;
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
    ASSERT_EQ(device_.runs.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device_.runs[i].record.passNumber, i + 1);
    }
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
    EXPECT_EQ(chroma.targets[0].offset, 0x10000u + 640 * 480);
    const bool fourWide = chroma.targets[0].format == PixelFormat::R8G8B8A8Unorm;
    EXPECT_EQ(chroma.targets[0].width, fourWide ? 80u : 320u);
    EXPECT_EQ(chroma.targets[0].height, 480u);
    EXPECT_EQ(chroma.color[0], 0x80u);

    // Different chroma values: two quarter planes of their own.
    device_.runs.clear();
    request.color = {0x10, 0x70, 0x90, 0};
    EXPECT_EQ(TranslateClear(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 3u);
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
    EXPECT_EQ(device_.runs[0].targets[0].width, 8u);
    EXPECT_EQ(device_.runs[0].rects[0], (InternalOpRect{1, 0, 5, 4}));
    EXPECT_EQ(device_.runs[0].color, (std::vector<uint32_t>{1, 2, 1, 3}));
}

TEST_F(Translators, CopyBuildsItsChannelMapsAndRefusesSplitSingleRects) {
    const SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    const std::array<InternalOpRect, 2> rects = {InternalOpRect{0, 0, 4, 4}, InternalOpRect{4, 4, 8, 8}};
    CopyRequest request;
    request.source = request.destination = surface;
    request.rectCount = 2;
    request.srcRects = request.dstRects = rects.data();
    request.flags = copy_flag::kSingleRect;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::NotSupported);
    EXPECT_TRUE(device_.runs.empty());

    request.flags = copy_flag::kRotation;
    request.rotation = 1;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.srcChannelMap, (std::array<uint32_t, 4>{3, 0, 1, 2}));
    EXPECT_EQ(device_.runs[0].record.dstChannelMap, (std::array<uint32_t, 4>{3, 0, 1, 2}));

    std::array<uint32_t, 4> map;
    BuildRotationMap(map, 0, true, false);
    EXPECT_EQ(map, (std::array<uint32_t, 4>{1, 0, 3, 2}));
}

TEST_F(Translators, PerSampleCopiesRunTheMaskedSamplesAndStopAtAFailure) {
    SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 4);
    surface.flags = surface_flag::kPerSample;
    const InternalOpRect rect{0, 0, 16, 16};
    CopyRequest request;
    request.source = request.destination = surface;
    request.srcRects = request.dstRects = &rect;
    request.tail.sampleMask = 0b1111'1010;
    EXPECT_EQ(TranslateCopy(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 2u);
    EXPECT_EQ(device_.runs[0].record.sampleIndex, 1u);
    EXPECT_EQ(device_.runs[1].record.sampleIndex, 3u);

    device_.runs.clear();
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
    EXPECT_EQ(run.sources[1].offset, 16u * 16);
    EXPECT_EQ(run.sources[1].width, 8u);
    EXPECT_EQ(run.record.colorMatrix, &device_.colorMatrix.offset[0]);

    device_.runs.clear();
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
    using op_flag2::kNotFirst;
    using op_flag2::kNotLast;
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
    const InternalOpRect chroma{1, 2, 5, 6};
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
            EXPECT_EQ(run.record.flags2 & (kNotFirst | kNotLast), link.chainFlags) << index;
        }
        // The request's surfaces are left as they came.
        EXPECT_EQ(request.source.format, c.format);
        EXPECT_EQ(request.destination.offset, 1000u);
    }
}

// A whole copy between planar surfaces of one pitch moves all planes at once as a block of the widest elements
// that the pitch and the block allow.
TEST_F(Translators, WholePlanarYuvCopiesMoveAllPlanesAsOneBlock) {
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
        EXPECT_EQ(run.targets[0].height, 24u);
        EXPECT_EQ(run.rects, (std::vector<InternalOpRect>{{0, 0, static_cast<int32_t>(c.pitch), 24}}));
        EXPECT_EQ((run.record.flags2 & op_flag2::kPromoted) != 0, c.promoted);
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
    EXPECT_EQ(run.sources[2].offset, 256u);
    EXPECT_EQ(run.sources[1].offset, 256u + 64);
    EXPECT_EQ(run.sources[1].width, 8u);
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
    EXPECT_EQ(pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {3, 4}, {1, 2}, {4, 5}}));

    device_.runs.clear();
    std::vector<SurfaceDesc> volume = {Surface(PixelFormat::R8G8B8A8Unorm, 8, 8),
                                       Surface(PixelFormat::R8G8B8A8Unorm, 4, 4)};
    volume[0].depth = 8;
    volume[1].depth = 4;
    request = {0, 0, 1, 2, volume.data()};
    EXPECT_EQ(TranslateGenerateMips(device_, &state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device_.runs[i].sources[0].slice, 2 * i);
        EXPECT_EQ(device_.runs[i].targets[0].slice, i);
    }

    // One level or none: nothing to generate, and a zero slice count still becomes 1.
    device_.runs.clear();
    for (uint32_t count : {0u, 1u}) {
        request = {0, 0, 0, count, volume.data()};
        EXPECT_EQ(TranslateGenerateMips(device_, &state_, request), OpStatus::Done) << count;
        EXPECT_EQ(request.sliceCount, 1u);
    }
    EXPECT_TRUE(device_.runs.empty());
}

TEST_F(Translators, RefusesResolvesItCannotFilter) {
    ResolveRequest request;
    request.resolveMode = 2;
    request.filter = 3;
    request.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 16);
    request.source.fragments = 8;
    request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    EXPECT_EQ(TranslateResolve(device_, &state_, request), OpStatus::NotSupported);
    request.resolveMode = 0;
    EXPECT_EQ(TranslateResolve(device_, &state_, request), OpStatus::Done);
    EXPECT_TRUE(device_.runs.empty());
}

TEST_F(Translators, MetadataOperationsPickTheirKinds) {
    MetadataRequest request;
    request.flags = MetadataRequest::kInPlace;
    request.surface = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::Done);
    EXPECT_TRUE(device_.runs.empty());

    request.surface.compressionPlane.allocation = 3;
    EXPECT_EQ(TranslateMetadataOp(device_, &state_, request), OpStatus::Done);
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

TEST_F(Translators, MultiPassRunsItsLongFormInOrder) {
    MultiPassRequest request;
    request.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16, 4);
    request.destination = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::Done);
    std::vector<OpKind> kinds;
    for (const RecordingDevice::Run& run : device_.runs) {
        kinds.push_back(run.record.kind);
    }
    std::vector<OpKind> expected = {OpKind::MultiPassFirst};
    expected.insert(expected.end(), 8, OpKind::MultiPassPingPong);
    expected.push_back(OpKind::MultiPassFinal);
    EXPECT_EQ(kinds, expected);
    request.destination.width = 8;
    EXPECT_EQ(TranslateMultiPass(device_, &state_, request), OpStatus::InvalidRequest);
}

TEST_F(Translators, SurfaceAndBandCopiesCheckTheirRequests) {
    SurfaceCopyRequest copy;
    copy.source = Surface(PixelFormat::R8G8B8A8Unorm, 16, 16);
    copy.destination = Surface(PixelFormat::R8G8B8A8Snorm, 16, 16);
    EXPECT_EQ(TranslateSurfaceCopy(&state_, copy), OpStatus::NotSupported);
    copy.destination.format = copy.source.format;
    copy.path = 2;
    const std::vector<InternalOpRect> rects(7, InternalOpRect{0, 0, 2, 2});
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
    request.sources[0].width = 8;
    EXPECT_EQ(TranslateYuvConversion(&state_, request), OpStatus::InvalidRequest);
    request.sources[0].width = 16;
    request.flags = YuvConversionRequest::kSingleSource;
    EXPECT_EQ(TranslateYuvConversion(&state_, request), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.kind, OpKind::YuvConversion);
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
    for (const Case& c : {Case{0, 0, kIdentity, kIdentity}, Case{1, 0, {1, 2, 3, 0}, {1, 2, 3, 0}},
                          Case{2, 0, {2, 3, 0, 1}, {2, 3, 0, 1}}, Case{3, 0, {3, 0, 1, 2}, {3, 0, 1, 2}},
                          Case{1, YuvConversionRequest::kPassOn4, {1, 2, 3, 0}, kIdentity}}) {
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
    fill.offset = 2;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::NotSupported);
    fill.offset = 4;
    fill.extra = 1;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::InvalidRequest);
    fill.path = 1;
    EXPECT_EQ(device_.FillBuffer(state_, fill), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].record.path, 1u);
    EXPECT_EQ(device_.runs[0].targets[0].format, PixelFormat::R32Uint);
    EXPECT_EQ(device_.runs[0].targets[0].tileModeIndex, SurfaceDesc::kNoTableEntry);
}

TEST_F(Translators, CountsFragmentBits) {
    SurfaceDesc surface = Surface(PixelFormat::R8G8B8A8Unorm, 4, 4, 8);
    surface.fragments = 4;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 4u);
    surface.samples = 4;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 2u);
    surface.fragments = 3;
    EXPECT_EQ(device_.FragmentBitsOf(surface), 0u);
}

// Whatever a record held before, it starts from the identity channel maps and one slice; its sequence marks
// (flags2 0xC000) are set exactly when the device's option bit 16 asks for them.
TEST_F(Translators, FreshRecordsStartFromTheirDefaults) {
    for (const uint32_t options : {0u, 1u << 16}) {
        device_.optionFlags = options;
        InternalOpRecord record;
        record.kind = OpKind::Resolve;
        record.flags2 = ~0u;
        record.srcChannelMap = record.dstChannelMap = {3, 3, 3, 3};
        record.sliceBegin = 4;
        record.sliceEnd = 9;
        record.writeMask = 5;
        InitInternalOpRecord(device_, record);
        EXPECT_EQ(record.kind, OpKind::Copy);
        EXPECT_EQ(record.flags2, options ? 0xC000u : 0u);
        EXPECT_EQ(record.srcChannelMap, (std::array<uint32_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(record.dstChannelMap, (std::array<uint32_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(record.sliceBegin, 0u);
        EXPECT_EQ(record.sliceEnd, 1u);
        EXPECT_EQ(record.writeMask, 0u);
    }
}

TEST(ReportRemaining, CountsTheDetailListOfASingleRectangle) {
    InternalOpRecord record;
    record.rectCount = 1;
    record.altRectCount = 5;
    record.altRectsDone = 7;
    uint32_t remaining = 9;
    EXPECT_EQ(ReportRemaining(record, OpStatus::Done, remaining), OpStatus::Done);
    EXPECT_EQ(remaining, 0u);
    record.altRectsDone = 2;
    EXPECT_EQ(ReportRemaining(record, OpStatus::Done, remaining), OpStatus::Incomplete);
    EXPECT_EQ(remaining, 3u);
}

}  // namespace
}  // namespace yub::iop
