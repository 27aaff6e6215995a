#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "driver/device/base/query.h"
#include "driver/device/ddi_device.h"
#include "driver/device/layers/null_layer.h"
#include "driver/device/resources/resource_object.h"
#include "driver/device/tiles/tile_pool.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "platform/posix/heap_control.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub {
namespace {

constexpr std::string_view kNullLayerSetting = "f3df5d64f4ad6a928e86d95f8238e2d2411a4c87";
constexpr uint32_t kMiB = 1 << 20;

// Writes a packet into the main command buffer at its end and reads a fixed result, as the hardware layer's
// queries write their end and read their memory.
class RecordingQuery final : public Query {
public:
    using Query::Query;

    uint32_t ends = 0;
    uint32_t reads = 0;
    HResult endResult = kOk;

protected:
    HResult EndHardware() override {
        ++ends;
        if (Succeeded(endResult)) {
            static_cast<HwlCmdBuf*>(Device().CmdBuf(0))->WriteNumInstances(1);
        }
        return endResult;
    }
    HResult ReadResult(void* area, uint32_t size, uint32_t) override {
        ++reads;
        std::memset(area, 0x5A, size);
        return kOk;
    }
};

// Resources as the presentation entries see them.
struct DeviceSideResource : ResourceObject {
    DeviceSideResource() : ResourceObject(Kind::Device) {}
};
struct Direct3D12Resource : ResourceObject {
    Direct3D12Resource() : ResourceObject(Kind::Direct3D12) {}
};

class DeviceObjectsTest : public test::HwlDeviceTest, public testing::WithParamInterface<bool> {
protected:
    bool WithNullLayer() const { return GetParam(); }

    DdiDevice& Open() {
        SetSetting("NUV", kNullLayerSetting, WithNullLayer() ? "1" : "0");
        OpenHwl();
        factory_->makeQuery = [](DeviceBase& device, DeviceQueryType) { return New<RecordingQuery>(device).release(); };
        runtime_ = &CreateDevice(kOk);
        DdiDevice& device = DdiDevice::From(runtime_->Handle());
        EXPECT_EQ(device.Layer(LayerKind::Null) != nullptr, WithNullLayer());
        return device;
    }

    template <DeviceOp kOp>
    static DeviceLayer& Top(DdiDevice& device) {
        return *device.EntryLayer(kOp);
    }

    sim::KernelDriver& Kernel() { return runtimeAdapter->Kernel(); }

    sim::RuntimeDevice* runtime_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, DeviceObjectsTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "WithNullLayer" : "WithoutNullLayer"; });

TEST_P(DeviceObjectsTest, AQueryEndsInTheMainBufferAndItsResultWaitsForTheSubmission) {
    DdiDevice& device = Open();
    const QueryDesc desc = {.type = DeviceQueryType::Occlusion};
    Query* query = Top<DeviceOp::CreateQuery>(device).CreateQuery(&desc, RuntimeObjectHandle{&device});
    ASSERT_NE(query, nullptr);
    auto& recording = static_cast<RecordingQuery&>(*query);
    EXPECT_EQ(query->ResultSize(), 8u);

    Top<DeviceOp::BeginQuery>(device).BeginQuery(query);
    Top<DeviceOp::EndQuery>(device).EndQuery(query);
    const uint64_t submissions = Kernel().Submissions();
    uint64_t result = 0;
    if (WithNullLayer()) {
        // The layer keeps begin and end from the hardware, and the forced setting answers at once.
        EXPECT_EQ(recording.ends, 0u);
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, Query::kDoNotFlush), kOk);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(Kernel().Submissions(), submissions);
    } else {
        EXPECT_EQ(recording.ends, 1u);
        EXPECT_TRUE(query->IsPending());
        EXPECT_EQ(device.Hardware()->PendingOperations().Count(), 1u);
        // The end is still in the recording batch.
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, Query::kDoNotFlush), kFalse);
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, Query::kFailUnsubmitted),
                  kFail);
        EXPECT_EQ(Kernel().Submissions(), submissions);
        EXPECT_EQ(recording.reads, 0u);
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, 0), kOk);
        EXPECT_EQ(Kernel().Submissions(), submissions + 1);
        EXPECT_EQ(result, 0x5A5A5A5A5A5A5A5Au);
        // A held result is copied again without another read.
        result = 0;
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, 0), kOk);
        EXPECT_EQ(recording.reads, 1u);
        EXPECT_EQ(result, 0x5A5A5A5A5A5A5A5Au);
    }
    Top<DeviceOp::DestroyQuery>(device).DestroyQuery(query);
    EXPECT_EQ(device.Hardware()->PendingOperations().Count(), 0u);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

TEST_P(DeviceObjectsTest, ATilePoolsChunksAreAllocationsOfTheKernelDriverAndGrowInTwoSteps) {
    DdiDevice& device = Open();
    const size_t before = Kernel().LiveAllocations();
    const TilePoolDesc desc = {.size = 20 * kMiB};
    TilePool* pool = Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&desc);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->RequestedSize(), 32u * kMiB);
    EXPECT_EQ(pool->ChunkShift(), 9u);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    EXPECT_EQ(pool->Capacity(), 512u);
    EXPECT_EQ(pool->TileCount(), 512u);
    EXPECT_EQ(Kernel().LiveAllocations(), before + 1);
    EXPECT_GE(TilePool::LargestChunkCount(), 1u);

    // Within the chunks the tile count grows at once; beyond them a table waits for the commit of the same size.
    DeviceLayer& resize = Top<DeviceOp::ResizeTilePool>(device);
    EXPECT_EQ(resize.ResizeTilePool(pool, 0, 10 * kMiB), kOk);
    EXPECT_EQ(pool->TileCount(), 512u);
    EXPECT_EQ(resize.ResizeTilePool(pool, 1, 80 * kMiB), kOk);
    EXPECT_EQ(Kernel().LiveAllocations(), before + 3);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    EXPECT_EQ(resize.ResizeTilePool(pool, 1, 100 * kMiB), TilePool::kStillBusy);
    EXPECT_EQ(resize.ResizeTilePool(pool, 2, 81 * kMiB), kOk);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    EXPECT_EQ(resize.ResizeTilePool(pool, 2, 80 * kMiB), kOk);
    EXPECT_EQ(pool->ChunkCount(), 3u);
    EXPECT_EQ(pool->Capacity(), 3u * 512);
    EXPECT_EQ(pool->TileCount(), 1280u);
    EXPECT_GE(TilePool::LargestChunkCount(), 3u);
    EXPECT_EQ(resize.ResizeTilePool(pool, 1, 90 * kMiB), kOk);
    EXPECT_EQ(pool->TileCount(), 1440u);
    EXPECT_FALSE(pool->HasPendingGrowth());

    // The chunks go into a command buffer's allocation list, and its submission runs.
    auto& main = static_cast<HwlCmdBuf&>(*device.Hardware()->CmdBuf(0));
    pool->AddAllocationsToCmdBuf(main, 0, 0);
    main.WriteNumInstances(1);
    EXPECT_TRUE(main.Flush(FlushReason::Main));

    // A pool that a resource refers to outlives its release until the last reference goes.
    pool->AddReference();
    Top<DeviceOp::ReleaseTilePool>(device).ReleaseTilePool(pool);
    EXPECT_EQ(pool->Flags() & TilePool::DestroyWhenUnreferenced, TilePool::DestroyWhenUnreferenced);
    ASSERT_TRUE(pool->DropReference());
    Delete(pool);
    runtime_->Destroy();
    EXPECT_EQ(Kernel().LiveAllocations(), 0u);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

TEST_P(DeviceObjectsTest, PoolsThatTheRuntimeSharesNeverGrowAndAFailedPoolIsReported) {
    DdiDevice& device = Open();
    const TilePoolDesc shared = {.size = kMiB, .flags = TilePoolDesc::Shared, .runtimeWords = {1, 0}};
    TilePool* pool = Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&shared);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->ChunkSize(), uint64_t{kMiB});
    EXPECT_EQ(pool->Capacity(), 16u);
    EXPECT_EQ(Top<DeviceOp::ResizeTilePool>(device).ResizeTilePool(pool, 0, 64 * kMiB), kInvalidArg);
    Top<DeviceOp::ReleaseTilePool>(device).ReleaseTilePool(pool);

    // The chunk's allocation is refused: no pool is left, and the runtime hears of it.
    runtime_->TakeErrors();
    {
        platform::FailedAllocation refuse(2);
        EXPECT_EQ(Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&shared), nullptr);
    }
    EXPECT_EQ(runtime_->TakeErrors(), std::vector{kOutOfMemory});
}

TEST_P(DeviceObjectsTest, PresentationEntriesReachTheChainAndRefuseDirect3D12Resources) {
    Open();
    const ddi::PresentationTable& table = runtimeAdapter->Tables().presentation;
    std::vector<DeviceSideResource> own(70);
    Direct3D12Resource foreign;
    std::vector<ResourceObject*> memory(71);
    std::vector<ddi::ResourceHandle> handles(70);
    for (size_t i = 0; i < own.size(); ++i) {
        memory[i] = &own[i];
        handles[i] = {&memory[i]};
    }
    handles[3] = {};  // A null handle stands for no resource.
    memory[70] = &foreign;

    // Levels: the null layer answers zeros, the device base its defaults.
    ddi::DefaultLevelsArgs levels = {.device = runtime_->Handle(), .levels = {9, 9, 9, 9, 9}};
    EXPECT_EQ(table.getDefaultLevels(&levels), kOk);
    EXPECT_EQ(levels.levels[1], WithNullLayer() ? 0u : 0x40800000u);

    if (!WithNullLayer()) {
        return;
    }
    std::vector<uint32_t> statuses(70, 0);
    ddi::ResourceResidencyArgs residency = {runtime_->Handle(), handles.data(), statuses.data(), 70};
    EXPECT_EQ(table.queryResourceResidency(&residency), kOk);
    EXPECT_EQ(statuses, std::vector<uint32_t>(70, 1));
    residency.count = 0;
    EXPECT_EQ(table.queryResourceResidency(&residency), kOk);

    // A Direct3D 12 resource in the second batch: the first batch was answered, nothing after it.
    std::fill(statuses.begin(), statuses.end(), 0);
    handles[40] = {&memory[70]};
    residency.count = 70;
    EXPECT_EQ(table.queryResourceResidency(&residency), kInvalidArg);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 1u), 32);

    std::array<uint32_t, 3> flags{};
    ddi::ReclaimResourcesArgs reclaim = {runtime_->Handle(), handles.data(), flags.data(), 3};
    EXPECT_EQ(table.reclaimResources(&reclaim), kOk);
    EXPECT_EQ(flags, (std::array<uint32_t, 3>{1, 1, 1}));
    ddi::OfferResourcesArgs offer = {runtime_->Handle(), handles.data(), 17, 0};
    EXPECT_EQ(table.offerResources(&offer), kOk);
    offer.count = 41;
    EXPECT_EQ(table.offerResources(&offer), kInvalidArg);
    {
        platform::FailedAllocation refuse(0);
        offer.count = 17;
        EXPECT_EQ(table.offerResources(&offer), kOutOfMemory);
    }

    ddi::RotateIdentitiesArgs rotate = {runtime_->Handle(), handles.data(), 33};
    EXPECT_EQ(table.rotateResourceIdentities(&rotate), kOk);
    ddi::ResourcePriorityArgs priority = {runtime_->Handle(), handles[0], 0};
    EXPECT_EQ(table.setResourcePriority(&priority), kOk);
    priority.resource = handles[40];
    EXPECT_EQ(table.setResourcePriority(&priority), kInvalidArg);
    ddi::DefaultPairArgs pair = {.device = runtime_->Handle(), .pair = {7, 7}};
    EXPECT_EQ(table.getDefaultPair(&pair), kOk);
    EXPECT_EQ(pair.pair[0], 0u);
}

TEST_P(DeviceObjectsTest, TheNullLayerMapsEverySubresourceToOneScratchArea) {
    DdiDevice& device = Open();
    if (!WithNullLayer()) {
        return;
    }
    const auto& layer = static_cast<const NullLayer&>(*device.Layer(LayerKind::Null));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(layer.ScratchBase()) % NullLayer::kScratchAlignment, 0u);
    struct Case {
        uint32_t bits, width, height, depth;
        bool fits;
        uint32_t rowPitch;
    };
    const Case cases[] = {{32, 64, 64, 1, true, 256}, {32, 8192, 8192, 1, false, 0}, {4, 10, 2, 1, true, 10},
                          {1, 3, 2, 4, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        MappedSubresource mapped = {.data = &device, .rowPitch = 7, .depthPitch = 7};
        layer.MapExtent(c.bits, c.width, c.height, c.depth, mapped);
        EXPECT_EQ(mapped.data, c.fits ? layer.ScratchBase() : nullptr);
        EXPECT_EQ(mapped.rowPitch, c.fits ? c.rowPitch : 7);
        EXPECT_EQ(mapped.depthPitch, c.fits ? c.rowPitch * c.height : 7);
    }
}

}  // namespace
}  // namespace yub
