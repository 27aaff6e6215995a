#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "driver/pipeline/hwl/builtin_pipeline_cache.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/ddi/geometry.h"
#include "platform/process_control.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/pipeline/pipeline_fixture.h"

// The internal operations' pipelines of a device: made when the device is, and for a device after the first from
// the images that the process keeps.
namespace yub {
namespace {

constexpr uint32_t kPreCreatedOperations = 21;
constexpr size_t kPreCreatedPipelines = kInternalComputeRows + kPreCreatedOperations;

// Keeps images in memory and counts what it is asked.
class CountingStore : public BuiltinPipelineStore {
public:
    bool Load(const BuiltinPipelineKey& key, std::vector<std::byte>& image) override {
        std::scoped_lock lock(mutex_);
        ++loads;
        const auto found = images_.find(key);
        if (found == images_.end()) {
            return false;
        }
        ++hits;
        image = found->second;
        return true;
    }
    void Save(const BuiltinPipelineKey& key, std::span<const std::byte> image) override {
        std::scoped_lock lock(mutex_);
        ++saves;
        images_[key].assign(image.begin(), image.end());
    }
    void Abandon(const BuiltinPipelineKey&) override { ++abandons; }

    uint32_t loads = 0;
    uint32_t hits = 0;
    uint32_t saves = 0;
    uint32_t abandons = 0;

private:
    std::mutex mutex_;
    std::map<BuiltinPipelineKey, std::vector<std::byte>> images_;
};

class InternalPipelineSetTest : public test::HwlDeviceTest {
protected:
    InternalPipelineSetTest() {
        BuiltinPipelineCache::Clear();
        BuiltinPipelineCache::SetStore(&store_);
    }
    ~InternalPipelineSetTest() override { BuiltinPipelineCache::SetStore(nullptr); }

    HwlDeviceContext& NewContext() {
        HwlDeviceContext* context = HardwareOf(CreateDevice(kOk)).Context();
        EXPECT_NE(context, nullptr);
        return *context;
    }

    CountingStore store_;
};

// Every compute row and every colour operation's common variant is made with the device. A second device of the
// process takes them from the images kept, and a set made after the process forgot them from the store: the same
// pipelines but for the address of their memory.
TEST_F(InternalPipelineSetTest, PipelinesAreMadeWithTheDeviceAndOnceAProcess) {
    OpenHwl();
    HwlDeviceContext& context = NewContext();
    HwlInternalPipelineSet& set = *context.PipelineSet(0);
    for (uint32_t row = 0; row < kInternalComputeRows; ++row) {
        EXPECT_NE(set.GetComputePipeline(row), nullptr) << "row " << row;
    }
    EXPECT_EQ(set.GetComputePipeline(kInternalComputeRows), nullptr);
    EXPECT_EQ(BuiltinPipelineCache::Size(), kPreCreatedPipelines);
    EXPECT_EQ(store_.loads, kPreCreatedPipelines);
    EXPECT_EQ(store_.hits, 0u);
    EXPECT_EQ(store_.saves, kPreCreatedPipelines);

    NewContext();
    EXPECT_EQ(store_.loads, kPreCreatedPipelines);
    EXPECT_EQ(store_.saves, kPreCreatedPipelines);

    BuiltinPipelineCache::Clear();
    HResult result = kFail;
    UniquePtr<HwlInternalPipelineSet> loaded = HwlInternalPipelineSet::Create(context, *context.GpuDevice(0), &result);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(store_.hits, kPreCreatedPipelines);
    EXPECT_EQ(store_.saves, kPreCreatedPipelines);
    EXPECT_EQ(store_.abandons, 0u);
    for (uint32_t row = 0; row < kInternalComputeRows; ++row) {
        HwlComputePso* made = set.GetComputePipeline(row);
        HwlComputePso* fromImage = loaded->GetComputePipeline(row);
        ASSERT_NE(fromImage, nullptr);
        EXPECT_NE(fromImage->ShaderMemory()->gpuAddress, made->ShaderMemory()->gpuAddress);
        EXPECT_TRUE(made->IsEqual(fromImage)) << "row " << row;
    }
    for (uint32_t operation = 0; operation < kPreCreatedOperations; ++operation) {
        EXPECT_TRUE(set.GetGfxPipeline(operation, 9, 1)->IsEqual(loaded->GetGfxPipeline(operation, 9, 1)))
            << "operation " << operation;
    }
    EXPECT_EQ(BuiltinPipelineCache::Size(), kPreCreatedPipelines);
}

// The pipelines are compiled at the level that the GPU's setting gives, as every pipeline of the device is, and an
// image made at one level is not taken for another.
TEST_F(InternalPipelineSetTest, PipelinesAreCompiledAtTheLevelOfTheSetting) {
    const auto codeSizes = [](HwlInternalPipelineSet& set) {
        std::vector<uint32_t> sizes;
        for (uint32_t row = 0; row < kInternalComputeRows; ++row) {
            HwlComputePso* pipeline = set.GetComputePipeline(row);
            sizes.push_back(pipeline ? pipeline->CodeSize() : 0);
        }
        return sizes;
    };
    OpenHwl();
    const std::vector<uint32_t> atLevelTwo = codeSizes(*NewContext().PipelineSet(0));
    ASSERT_EQ(store_.saves, kPreCreatedPipelines);

    SetSetting("ZUF", "ShaderCompileLevel", "0");
    OpenHwl();
    const std::vector<uint32_t> atLevelZero = codeSizes(*NewContext().PipelineSet(0));
    EXPECT_EQ(std::ranges::count(atLevelZero, 0u), 0);
    EXPECT_NE(atLevelZero, atLevelTwo);
    EXPECT_EQ(store_.hits, 0u);
    EXPECT_EQ(store_.saves, 2 * kPreCreatedPipelines);
    EXPECT_EQ(BuiltinPipelineCache::Size(), 2 * kPreCreatedPipelines);

    // Without the setting the level is 2: the setting's 2 takes the images made then, and makes none.
    SetSetting("ZUF", "ShaderCompileLevel", "2");
    OpenHwl();
    EXPECT_EQ(codeSizes(*NewContext().PipelineSet(0)), atLevelTwo);
    EXPECT_EQ(store_.saves, 2 * kPreCreatedPipelines);
    EXPECT_EQ(BuiltinPipelineCache::Size(), 2 * kPreCreatedPipelines);
}

// Another variant of an operation is made when it is first asked for, once.
TEST_F(InternalPipelineSetTest, OtherVariantsAreMadeOnFirstUse) {
    OpenHwl();
    HwlInternalPipelineSet& set = *NewContext().PipelineSet(0);
    HwlGfxPso* pipeline = set.GetGfxPipeline(26, 21, 5);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(set.VariantOf(26, 21, 5), 2u);
    EXPECT_EQ(BuiltinPipelineCache::Size(), kPreCreatedPipelines + 1);
    EXPECT_EQ(set.GetGfxPipeline(26, 21, 5), pipeline);
    EXPECT_EQ(BuiltinPipelineCache::Size(), kPreCreatedPipelines + 1);
}

// A graphics pipeline that cannot be made leaves its slot empty: the operation gets none, and the next request makes
// it.
TEST_F(InternalPipelineSetTest, AGraphicsPipelineThatCannotBeMadeIsTriedAgain) {
    OpenHwl();
    HwlDeviceContext& context = NewContext();
    BuiltinPipelineCache::SetStore(nullptr);
    BuiltinPipelineCache::Clear();
    test::HostGpuMemory memory;
    UniquePtr<HwlGpuDevice> gpu = HwlGpuDevice::Create(context.GpuDevice(0)->Gpu(), memory.Callbacks());
    ASSERT_NE(gpu, nullptr);
    UniquePtr<HwlInternalPipelineSet> set = HwlInternalPipelineSet::Create(context, *gpu);
    ASSERT_NE(set, nullptr);
    memory.refuseAllocation = memory.allocations;
    EXPECT_EQ(set->GetGfxPipeline(26, 21, 5), nullptr);
    memory.refuseAllocation = UINT64_MAX;
    HwlGfxPso* made = set->GetGfxPipeline(26, 21, 5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(set->GetGfxPipeline(26, 21, 5), made);
    set.reset();
    gpu.reset();
    EXPECT_EQ(memory.live, 0);
}

// A compute pipeline that cannot be made fails the set with E_FAIL, and what it had made is given back.
TEST_F(InternalPipelineSetTest, AComputePipelineThatCannotBeMadeFailsTheSet) {
    OpenHwl();
    HwlDeviceContext& context = NewContext();
    const HwlChipCaps* chip = context.GpuDevice(0)->Gpu();
    BuiltinPipelineCache::SetStore(nullptr);
    // How many blocks a set that compiles everything asks of its GPU; then a set whose last compute pipeline gets
    // none.
    uint64_t blocks = 0;
    for (const bool refuseLast : {false, true}) {
        SCOPED_TRACE(refuseLast);
        BuiltinPipelineCache::Clear();
        test::HostGpuMemory memory;
        UniquePtr<HwlGpuDevice> gpu = HwlGpuDevice::Create(chip, memory.Callbacks());
        ASSERT_NE(gpu, nullptr);
        const uint64_t before = memory.allocations;
        if (refuseLast) {
            memory.refuseAllocation = before + blocks - 1;
        }
        HResult result = refuseLast ? kOk : kFail;
        UniquePtr<HwlInternalPipelineSet> set = HwlInternalPipelineSet::Create(context, *gpu, &result);
        EXPECT_EQ(set == nullptr, refuseLast);
        EXPECT_EQ(result, refuseLast ? kFail : kOk);
        blocks = memory.allocations - before;
        set.reset();
        gpu.reset();
        EXPECT_EQ(memory.live, 0);
    }
}

// The path of a clear that no metadata can take: a draw where the settings ask colour clears of surfaces that want
// them drawn, where the surface has colour metadata or several samples (the compute path's views reach the first
// sample only) and for depth clears of part of a surface, of a surface with depth metadata or when fast depth clears
// are off; else the compute path, which a depth surface takes only when it asks for it.
TEST_F(InternalPipelineSetTest, ClearsWithoutUsableMetadataTakeTheDrawOrTheComputePath) {
    constexpr std::string_view kAlwaysDrawColorClears = "689a42850bc90b67e7e84e658b599dc506d6f5a8";
    constexpr std::string_view kDepthClearMode = "9bc788b1eec57cbc66f522b87af888f9b020bde0";
    constexpr uint32_t kDrawnClears = 1u << 6;
    constexpr uint32_t kComputeDepthClears = 1u << 15;
    constexpr uint32_t kNoDepthFastClears = 1u << 1;
    using Path = HwlInternalOps::ClearPath;
    const int marker = 0;
    struct Case {
        const char* name;
        bool alwaysDraw;
        uint32_t depthMode;
        uint32_t flags;
        uint32_t samples;
        HwlSurface::Metadata metadata;
        bool partial;
        Path color;
        Path depth;
    };
    constexpr auto kNone = HwlSurface::kMetadataCount;
    const Case cases[] = {
        {"plain", false, 5, 0, 1, kNone, false, Path::kComputeClear, Path::kDrawClear},
        {"compute depth clears", false, 5, kComputeDepthClears, 1, kNone, false, Path::kComputeClear,
         Path::kComputeClear},
        {"a part of the surface", false, 5, kComputeDepthClears, 1, kNone, true, Path::kComputeClear, Path::kDrawClear},
        {"drawn clears wanted", true, 5, kDrawnClears, 1, kNone, false, Path::kDrawClear, Path::kDrawClear},
        {"drawn clears not asked for", false, 5, kDrawnClears, 1, kNone, false, Path::kComputeClear, Path::kDrawClear},
        {"two samples", false, 5, kComputeDepthClears, 2, kNone, false, Path::kDrawClear, Path::kComputeClear},
        {"colour metadata", false, 5, 0, 1, HwlSurface::MetadataCompression, false, Path::kDrawClear, Path::kDrawClear},
        {"depth metadata", false, 5, kComputeDepthClears, 1, HwlSurface::MetadataDepth, false, Path::kComputeClear,
         Path::kDrawClear},
        {"fast depth clears off", false, 5 | kNoDepthFastClears, kComputeDepthClears, 1, kNone, false,
         Path::kComputeClear, Path::kDrawClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClearRegistry();
        SetSetting("ZUF", kAlwaysDrawColorClears, c.alwaysDraw ? "1" : "0");
        SetSetting("ZUF", kDepthClearMode, std::to_string(c.depthMode));
        OpenHwl();
        HwlDeviceContext& context = NewContext();
        HwlGpuInternalOps ops(context.PipelineSet(0), context.DmaEngine(0));
        HwlSurface surface;
        surface.width = 64;
        surface.height = 32;
        surface.flags = c.flags;
        surface.sampleCount = c.samples;
        if (c.metadata != kNone) {
            surface.metadata[c.metadata] = &marker;
        }
        const HwlDescribedView view = {.surface = &surface, .formatCode = 9, .numberCode = 1};
        const std::vector<ddi::Rect> rectangles = {{0, 0, c.partial ? 63 : 64, 32}};
        EXPECT_EQ(ops.ChooseColorClearPath(view, {1.0f, 0.0f, 0.0f, 1.0f}, rectangles), c.color);
        EXPECT_EQ(ops.ChooseDepthClearPath(view, 3, 1.0f, 0, rectangles), c.depth);
    }
}

}  // namespace
}  // namespace yub
