#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "driver/pipeline/hwl/builtin_pipeline_cache.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl_device_context.h"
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

}  // namespace
}  // namespace yub
