#include <gtest/gtest.h>

#include <vector>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/resolve_passes.h"
#include "driver/formats/surface_cache.h"
#include "tests/driver/formats/library_allocator.h"

namespace yub::iop {
namespace {

// Remembers what it was asked to run, and fails the operation of a chosen kind.
class RecordingDevice : public InternalOpDevice {
public:
    struct Run {
        OpKind kind;
        uint32_t srcCount, dstCount, samples, resolveMode;
        bool hasDepth;
        uint32_t flags, options, runState;
    };

    OpStatus Execute(InternalOpRecord& record) override {
        runs.push_back({record.kind, record.srcCount, record.dstCount, record.samples, record.resolveMode,
                        record.depthSurface != nullptr, record.flags, record.options, record.runState});
        return record.kind == failKind ? failStatus : OpStatus::Done;
    }
    std::vector<OpKind> Kinds() const {
        std::vector<OpKind> kinds;
        for (const Run& run : runs) {
            kinds.push_back(run.kind);
        }
        return kinds;
    }

    std::vector<Run> runs;
    OpKind failKind = static_cast<OpKind>(999);
    OpStatus failStatus = OpStatus::Done;
};

class AnyKindCache : public InternalSurfaceCache {
public:
    using InternalSurfaceCache::InternalSurfaceCache;
    int builds = 0;

protected:
    OpStatus Build(CacheKind, const CacheRequest& request, CacheEntry& entry) override {
        ++builds;
        entry.key = {request.request->pitch, request.request->rowsPerSlice};
        entry.surface.width = request.request->width;
        entry.surface.height = request.request->height;
        return OpStatus::Done;
    }
};

class ResolvePasses : private testing::HeapLibraryAllocator, public ::testing::Test {
protected:
    ResolvePasses() {
        device_.setupDone = 1;
        device_.optionFlags = option_flag::kRecordsNotFirstNotLast;
        state_.device = &device_;
        state_.surfaceCache = &cache_;
        source_.width = source_.pitch = 32;
        source_.height = source_.rowsPerSlice = 16;
        source_.samples = 2;
        destination_ = source_;
        destination_.samples = 1;
        resolve_.state = &state_;
        resolve_.kind = OpKind::Resolve;
        resolve_.srcSurfaces = &source_;
        resolve_.srcCount = 1;
        resolve_.dstSurfaces = &destination_;
        resolve_.dstCount = 1;
        resolve_.samples = 4;
        resolve_.targetLayout.positions[0] = kPositions;
    }
    ~ResolvePasses() override { cache_.ReleaseAll(); }

    static constexpr int32_t kPositions[] = {-2, -6, 6, -2, -6, 2, 2, 6};

    RecordingDevice device_;
    AnyKindCache cache_{device_};
    InternalOpState state_;
    SurfaceDesc source_;
    SurfaceDesc destination_;
    InternalOpRecord resolve_;
};

TEST_F(ResolvePasses, MomentsOfAPattern) {
    std::array<float, kSamplePositionValues> centred{};
    std::array<float, 4> moments{}, inverse{};
    // Centred only: the record's four samples, whose mean is 0.
    ComputeSamplePatternMoments(device_, resolve_, 0, true, centred, moments, inverse);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(centred[i], kPositions[i] / 16.0f);
    }
    EXPECT_EQ(centred[8], 0.0f);
    EXPECT_EQ(moments, (std::array<float, 4>{}));

    // Over the colour samples, the first two, whose mean is (2, -4) / 16; over a pixel and its eight neighbours
    // the cross terms cancel: Sxx = 9 sum x^2 + 6 n.
    ComputeSamplePatternMoments(device_, resolve_, 0, false, centred, moments, inverse);
    const double x0 = -4 / 16.0, y0 = -2 / 16.0;  // The second sample is the first mirrored.
    EXPECT_FLOAT_EQ(centred[0], x0);
    EXPECT_FLOAT_EQ(centred[3], -y0);
    const double xx = 9 * 2 * x0 * x0 + 12, yy = 9 * 2 * y0 * y0 + 12, xy = 9 * 2 * x0 * y0;
    EXPECT_FLOAT_EQ(moments[0], xx);
    EXPECT_FLOAT_EQ(moments[1], xy);
    EXPECT_FLOAT_EQ(moments[3], yy);
    const double determinant = xx * yy - xy * xy;
    EXPECT_FLOAT_EQ(inverse[0], yy / determinant);
    EXPECT_FLOAT_EQ(inverse[2], -xy / determinant);
}

TEST_F(ResolvePasses, CoverageSamplesFindTheirStandIns) {
    // Colour samples at (-4, -4) and (4, 4); the extra samples lie right of and below both.
    static constexpr int32_t kPattern[] = {-4, -4, 4, 4, 6, -2, 0, 7};
    resolve_.targetLayout.positions[0] = kPattern;
    std::array<int32_t, 24> map{};
    MapCoverageSamples(device_, resolve_, 0, map);
    // (6, -2): nothing lies right of it in the upper half, so it looks one pixel right, where (-4, -4) is nearest.
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[4], 0);
    EXPECT_EQ(map[8], 0);
    // (0, 7): below both; it takes the sample one pixel down, (-4, -4) moved to (-4, 12), the nearer of the two.
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[5], 1);
    EXPECT_EQ(map[9], 0);

    // Equal distances keep the lower colour sample: (0, 7) looks one pixel down, where (-4, 16) and (4, 16) lie
    // equally far. A colour sample straight above (0, 7) gives an infinite slope that still counts: the sample
    // to its lower right then lies outside the cone, so it stays in its own pixel and takes the sample above.
    struct Case {
        std::array<int32_t, 6> pattern;
        int32_t dx, dy, number;
    };
    for (const Case& test : {Case{{-4, 0, 4, 0, 0, 7}, 0, 1, 0}, Case{{3, -2, 0, 9, 0, 7}, 0, 0, 4}}) {
        resolve_.samples = 3;
        resolve_.targetLayout.positions[0] = test.pattern.data();
        map.fill(0);
        MapCoverageSamples(device_, resolve_, 0, map);
        EXPECT_EQ(map[0], test.dx);
        EXPECT_EQ(map[4], test.dy);
        EXPECT_EQ(map[8], test.number);
    }

    // As many coverage samples as colour samples: no map.
    resolve_.samples = 2;
    map.fill(9);
    MapCoverageSamples(device_, resolve_, 0, map);
    EXPECT_EQ(map[0], 9);
}

TEST_F(ResolvePasses, MultiPassSequence) {
    resolve_.resolveMode = resolve_mode::kCoverage;
    ASSERT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::Done);
    EXPECT_EQ(device_.Kinds(), (std::vector{OpKind::CombineCachedSurfaces, OpKind::DecompressForCoverage, OpKind::Clear,
                                            OpKind::MultiPassResolveFirst, OpKind::MultiPassResolveSecondWithCoverage,
                                            OpKind::MultiPassResolveThird, OpKind::MultiPassResolveMoments,
                                            OpKind::MultiPassResolveFinalWithCoverage}));
    const auto& runs = device_.runs;
    EXPECT_EQ(runs[3].dstCount, 2u);
    EXPECT_EQ(runs[4].srcCount, 2u);
    EXPECT_EQ(runs[4].dstCount, 3u);
    EXPECT_EQ(runs[5].dstCount, 1u);
    EXPECT_EQ(runs[7].srcCount, 4u);
    // What a resolve runs drops the marks of a sequence; the combination is not built from the resolve.
    EXPECT_NE(runs[0].runState & op_run::kNotFirst, 0u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].runState & (op_run::kNotFirst | op_run::kNotLast), 0u) << i;
    }

    // Another mode, without set-up: no fragment-mask source, no extra surface.
    device_.runs.clear();
    device_.setupDone = 0;
    resolve_.resolveMode = resolve_mode::kTwoPass;
    source_.flags = surface_flag::kHoldsFastClear;
    ASSERT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::Done);
    EXPECT_EQ(device_.Kinds(),
              (std::vector{OpKind::CombineCachedSurfaces, OpKind::MetadataInPlace, OpKind::ExpandInPlace, OpKind::Clear,
                           OpKind::MultiPassResolveFirst, OpKind::MultiPassResolveSecond, OpKind::MultiPassResolveThird,
                           OpKind::MultiPassResolveMoments, OpKind::MultiPassResolveFinal}));
    EXPECT_EQ(device_.runs[8].srcCount, 2u);
    EXPECT_EQ(device_.runs[6].dstCount, 0u);
}

TEST_F(ResolvePasses, MetadataPreparationChoosesItsDecompressSteps) {
    using enum OpKind;
    constexpr uint32_t kPending = MetadataPlane::kPending;
    struct Case {
        uint32_t mode;
        uint32_t thirdFlags;     // Of the compression plane, which exists.
        uint32_t firstTwoFlags;  // Of the fast-clear and fragment-mask planes.
        std::vector<OpKind> kinds;
        bool thirdCleared;
    };
    const Case cases[] = {
        // Every plane pending under the coverage mode: all is left to the later passes.
        {4, kPending, kPending, {CombineCachedSurfaces, Clear}, false},
        // Only the third plane pending: it is left for later, the others are decompressed for coverage.
        {4, kPending, 0, {CombineCachedSurfaces, DecompressForCoverage, Clear}, false},
        {4, 0, kPending, {CombineCachedSurfaces, DecompressCompressionPlane, DecompressCompressionPlane, Clear}, true},
        // Other modes always take the third plane in and expand in place.
        {3, kPending, kPending, {CombineCachedSurfaces, DecompressCompressionPlane, ExpandInPlace, Clear}, true},
    };
    for (const Case& test : cases) {
        device_.runs.clear();
        resolve_.resolveMode = test.mode;
        SurfaceDesc copy = source_;
        copy.flags = surface_flag::kHoldsFastClear;
        copy.compressionPlane = {.flags = test.thirdFlags, .allocation = 7};
        copy.fastClearPlane.flags = copy.fragmentMaskPlane.flags = test.firstTwoFlags;
        ASSERT_EQ(PrepareResolveMetadata(resolve_, copy), OpStatus::Done);
        EXPECT_EQ(device_.Kinds(), test.kinds) << test.mode << " " << test.thirdFlags;
        const bool decompressed = test.kinds.size() > 2;
        EXPECT_EQ(copy.fastClearPlane.IsPending(), !decompressed && test.firstTwoFlags != 0);
        EXPECT_EQ(copy.compressionPlane.IsPending(), test.thirdFlags != 0 && !test.thirdCleared);
        // With the device set up, the metadata step runs without the pending flag and the decompress with it.
        const auto& runs = device_.runs;
        if (test.kinds.size() == 4) {
            EXPECT_EQ(runs[1].flags & op_flag::kPendingMetadata, 0u);
        }
        if (decompressed) {
            EXPECT_NE(runs[runs.size() - 2].flags & op_flag::kPendingMetadata, 0u);
            EXPECT_NE(runs[1].runState & op_run::kSetupDone, 0u);
            EXPECT_TRUE(runs[1].hasDepth);
        }
        EXPECT_NE(runs.back().flags & op_flag::kClearColor, 0u);
    }
}

TEST_F(ResolvePasses, TheFirstFailureEndsTheSequence) {
    device_.failKind = OpKind::MultiPassResolveThird;
    device_.failStatus = OpStatus::NoRoom;
    EXPECT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::NoRoom);
    EXPECT_EQ(device_.runs.back().kind, OpKind::MultiPassResolveThird);
    EXPECT_GT(cache_.builds, 0);

    // Out of memory empties the cache, so the next resolve builds its surfaces again.
    const int builds = cache_.builds;
    device_.runs.clear();
    device_.failKind = OpKind::MultiPassResolveFirst;
    device_.failStatus = OpStatus::OutOfMemory;
    EXPECT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::OutOfMemory);
    EXPECT_EQ(cache_.builds, builds);
    device_.failKind = static_cast<OpKind>(999);
    EXPECT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::Done);
    EXPECT_GT(cache_.builds, builds);

    state_.surfaceCache = nullptr;
    EXPECT_EQ(ExecuteMultiPassResolve(resolve_), OpStatus::NotSupported);
    EXPECT_EQ(ExecuteResolveKind24(resolve_), OpStatus::NotSupported);
}

TEST_F(ResolvePasses, TwoPassAndCachedMetadataResolves) {
    ASSERT_EQ(ExecuteTwoPassResolve(resolve_), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 3u);
    EXPECT_EQ(device_.runs[0].kind, OpKind::CombineCachedSurfaces);
    EXPECT_EQ(device_.runs[1].kind, OpKind::Resolve);
    EXPECT_EQ(device_.runs[1].samples, 1u);
    EXPECT_EQ(device_.runs[1].resolveMode, 2u);
    EXPECT_TRUE(device_.runs[1].hasDepth);
    EXPECT_EQ(device_.runs[2].samples, 4u);
    EXPECT_EQ(device_.runs[2].resolveMode, 1u);

    device_.runs.clear();
    EXPECT_EQ(ExecuteResolveKind24(resolve_), OpStatus::NotSupported) << "a source without a fragment mask";
    EXPECT_TRUE(device_.runs.empty());
    source_.fragmentMaskPlane.allocation = 7;
    ASSERT_EQ(ExecuteResolveKind24(resolve_), OpStatus::Done);
    ASSERT_EQ(device_.runs.size(), 1u);
    EXPECT_EQ(device_.runs[0].kind, OpKind::ResolveWithCachedMetadata);
    EXPECT_EQ(device_.runs[0].srcCount, 2u);
}

}  // namespace
}  // namespace yub::iop
