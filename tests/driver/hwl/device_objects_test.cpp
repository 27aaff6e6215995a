/*
 * Exercises queries, tile pools, presentation entries, state objects, shader objects and small
 * helpers on a simulated adapter. The parameterised tests run twice, with the null layer in the
 * chain and without it, and find the layer for an operation through the device's entry table.
 * Where the null layer is present it answers many operations itself, so expected counts and values
 * differ, and some tests return early without it. The base tests work on the hardware device's
 * objects directly, and the plain tests need no device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/device/base/device_child.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/query.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/layers/null_layer.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/resource_object.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/resources/subresource_helpers.h"
#include "driver/device/tiles/crc64.h"
#include "driver/device/tiles/tile_pool.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "platform/heap_control.h"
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
    // The packet leaves something in the main command buffer, so the query has a submission to
    // wait for. With a failing endResult nothing is written and the failure is passed on.
    HResult EndHardware() override {
        ++ends;
        if (Succeeded(endResult)) {
            static_cast<HwlCmdBuf*>(Device().CmdBuf(0))->WriteNumInstances(1);
        }
        return endResult;
    }
    // The bytes are alike, so an 8-byte result reads as 0x5A5A5A5A5A5A5A5A, which cannot be
    // mistaken for the zero that the test starts from.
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
// Differs from the resource above in its kind alone, and that is enough for the presentation
// entries to return kInvalidArg.
struct Direct3D12Resource : ResourceObject {
    Direct3D12Resource() : ResourceObject(Kind::Direct3D12) {}
};

class DeviceObjectsTest : public test::HwlDeviceTest, public testing::WithParamInterface<bool> {
protected:
    bool WithNullLayer() const { return GetParam(); }

    // The setting is stored before the adapter is opened, and the query factory is replaced after
    // that but before the device is created. The last check makes sure that the setting really put
    // the null layer in the chain or kept it out, since later expectations rest on it.
    DdiDevice& Open() {
        SetSetting("NUV", kNullLayerSetting, WithNullLayer() ? "1" : "0");
        OpenHwl();
        factory_->makeQuery = [](DeviceBase& device, DeviceQueryType) { return New<RecordingQuery>(device).release(); };
        runtime_ = &CreateDevice(kOk);
        DdiDevice& device = DdiDevice::From(runtime_->Handle());
        EXPECT_EQ(device.Layer(LayerKind::Null) != nullptr, WithNullLayer());
        return device;
    }

    // Looks the layer up anew at each use, because the entry table may point elsewhere after a
    // call.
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
        // While it waits for its submission the query is listed as a pending operation. The list
        // must be empty once the query is destroyed, or it would refer to an object that is gone.
        EXPECT_EQ(device.Hardware()->PendingOperations().Count(), 1u);
        // The end is still in the recording batch.
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, Query::kDoNotFlush), kFalse);
        // Neither flag submits the batch or reads the result; they differ in the answer, kFalse
        // for the one and kFail for the other.
        EXPECT_EQ(Top<DeviceOp::GetQueryData>(device).GetQueryData(query, &result, 8, Query::kFailUnsubmitted), kFail);
        EXPECT_EQ(Kernel().Submissions(), submissions);
        EXPECT_EQ(recording.reads, 0u);
        // Without flags the call submits the batch itself and returns the finished result.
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
    // 20 MiB is rounded up to one chunk of 32 MiB. A tile is 64 KiB, so the chunk holds 512 of
    // them, which is where the shift of 9 comes from.
    const TilePoolDesc desc = {.size = 20 * kMiB};
    TilePool* pool = Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&desc);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->RequestedSize(), 32u * kMiB);
    EXPECT_EQ(pool->ChunkShift(), 9u);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    EXPECT_EQ(pool->Capacity(), 512u);
    EXPECT_EQ(pool->TileCount(), 512u);
    EXPECT_EQ(Kernel().LiveAllocations(), before + 1);
    // The maximum is static and may already have been raised by another test in the process, so
    // just a lower bound is checked.
    EXPECT_GE(TilePool::LargestChunkCount(), 1u);

    // Within the chunks the tile count grows at once; beyond them a table waits for the commit of the same size.
    DeviceLayer& resize = Top<DeviceOp::ResizeTilePool>(device);
    // 160 tiles would do for 10 MiB, but the pool keeps the 512 it has.
    EXPECT_EQ(resize.ResizeTilePool(pool, 0, 10 * kMiB), kOk);
    EXPECT_EQ(pool->TileCount(), 512u);
    // 80 MiB takes 1280 tiles, so three chunks. The two new ones are allocated at this step, but
    // the pool goes on showing one chunk until the commit.
    EXPECT_EQ(resize.ResizeTilePool(pool, 1, 80 * kMiB), kOk);
    EXPECT_EQ(Kernel().LiveAllocations(), before + 3);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    // While that growth waits for its commit, another one is turned away.
    EXPECT_EQ(resize.ResizeTilePool(pool, 1, 100 * kMiB), TilePool::kStillBusy);
    // A commit of another size returns kOk yet changes nothing; the 80 MiB asked for before is
    // what brings the new chunks in.
    EXPECT_EQ(resize.ResizeTilePool(pool, 2, 81 * kMiB), kOk);
    EXPECT_EQ(pool->ChunkCount(), 1u);
    EXPECT_EQ(resize.ResizeTilePool(pool, 2, 80 * kMiB), kOk);
    EXPECT_EQ(pool->ChunkCount(), 3u);
    EXPECT_EQ(pool->Capacity(), 3u * 512);
    EXPECT_EQ(pool->TileCount(), 1280u);
    EXPECT_GE(TilePool::LargestChunkCount(), 3u);
    // 90 MiB is 1440 tiles, within the 1536 of three chunks, so it takes effect without a commit.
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
    // True tells the caller that the last reference of a released pool is gone and that the pool
    // is now the caller's to delete.
    ASSERT_TRUE(pool->DropReference());
    Delete(pool);
    // The device is destroyed by hand, so that its own allocations are gone too before the count
    // must be zero.
    runtime_->Destroy();
    EXPECT_EQ(Kernel().LiveAllocations(), 0u);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

// A chunk is the pool's own buffer: the kernel-mode driver is told of one linear record of the chunk's size, and a
// command buffer lists it with one patch, the high-address patch included only when its address needs one.
TEST_P(DeviceObjectsTest, APoolsChunksAreDescribedAsBuffersAndListedWithoutASecondPatch) {
    SetSetting("NUV", kNullLayerSetting, WithNullLayer() ? "1" : "0");
    // Open is not used here, because the adapter's feature bits must be changed before the device
    // is created.
    OpenHwl(sim::kDefaultAdapter, [](sim::GpuRecords& gpu) {
        // Patched submissions: without virtual addressing the chunks list what the commands use.
        gpu.info.features.Clear(ddi::GpuFeature::VirtualAddressing);
        gpu.info.features.Set(ddi::GpuFeature::HighAddressPatches);
    });
    runtime_ = &CreateDevice(kOk);
    DdiDevice& device = DdiDevice::From(runtime_->Handle());
    const TilePoolDesc desc = {.size = 2 * kMiB, .flags = TilePoolDesc::Shared};
    TilePool* pool = Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&desc);
    ASSERT_NE(pool, nullptr);
    GpuMemoryObject& chunk = *pool->ChunkAt(0).memory;

    const std::vector<ddi::SubresourceInfo> records = Kernel().DescribedSubresources(chunk.GetAllocationHandle());
    ASSERT_EQ(records.size(), 1u);
    // A buffer is described as a single row, so width and row size are both the 2 MiB of the chunk
    // in bytes.
    EXPECT_EQ(records[0].width, 2 * kMiB);
    EXPECT_EQ(records[0].rowBytes, 2 * kMiB);
    EXPECT_EQ(records[0].height, 1u);

    auto& main = static_cast<HwlCmdBuf&>(*device.Hardware()->CmdBuf(0));
    const uint32_t before = main.Chunk().PatchesUsed();
    pool->AddAllocationsToCmdBuf(main, 0, 0);
    // An address below 4 GiB needs just the one patch; from there up the count rises by two more,
    // to three.
    const uint32_t addressPatches = High32(chunk.GetGpuAddress()) != 0 ? 2 : 0;
    EXPECT_EQ(main.Chunk().PatchesUsed(), before + 1 + addressPatches);

    Top<DeviceOp::ReleaseTilePool>(device).ReleaseTilePool(pool);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

TEST_P(DeviceObjectsTest, PoolsThatTheRuntimeSharesNeverGrowAndAFailedPoolIsReported) {
    DdiDevice& device = Open();
    // A shared pool is not rounded up to 32 MiB: 1 MiB gives a chunk of exactly that size and 1
    // MiB / 64 KiB = 16 tiles.
    const TilePoolDesc shared = {.size = kMiB, .flags = TilePoolDesc::Shared, .runtimeWords = {1, 0}};
    TilePool* pool = Top<DeviceOp::CreateTilePool>(device).CreateTilePool(&shared);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->ChunkSize(), uint64_t{kMiB});
    EXPECT_EQ(pool->Capacity(), 16u);
    // Its chunk is the memory of the runtime's resource.
    EXPECT_EQ(pool->ChunkAt(0).memory->Owner().pointer, reinterpret_cast<void*>(uintptr_t{1}));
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
    // A handle holds the address of an entry in this vector, not of the resource. The vector is
    // therefore sized once, with entry 70 for the foreign resource; growing it later could leave
    // the handles dangling.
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
    // The 70 handles go in batches of 32, 32 and 6. The null handle at index 3 is answered with 1
    // like the others.
    EXPECT_EQ(table.queryResourceResidency(&residency), kOk);
    EXPECT_EQ(statuses, std::vector<uint32_t>(70, 1));
    residency.count = 0;
    EXPECT_EQ(table.queryResourceResidency(&residency), kOk);

    // A Direct3D 12 resource in the second batch: the first batch was answered, nothing after it.
    std::fill(statuses.begin(), statuses.end(), 0);
    handles[40] = {&memory[70]};
    residency.count = 70;
    EXPECT_EQ(table.queryResourceResidency(&residency), kInvalidArg);
    // Handle 40 falls into the batch of indices 32 to 63. That batch is refused as a whole, so 32
    // to 39 stay unanswered as well, and the call ends there.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 1u), 32);

    std::array<uint32_t, 3> flags{};
    ddi::ReclaimResourcesArgs reclaim = {runtime_->Handle(), handles.data(), flags.data(), 3};
    EXPECT_EQ(table.reclaimResources(&reclaim), kOk);
    EXPECT_EQ(flags, (std::array<uint32_t, 3>{1, 1, 1}));
    ddi::OfferResourcesArgs offer = {runtime_->Handle(), handles.data(), 17, 0};
    EXPECT_EQ(table.offerResources(&offer), kOk);
    // 41 is the smallest count that reaches the foreign resource at index 40.
    offer.count = 41;
    EXPECT_EQ(table.offerResources(&offer), kInvalidArg);
    {
        // The same 17 handles succeeded before, so this count needs a heap allocation, and its
        // refusal is reported as kOutOfMemory.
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

// Each operation that the null layer answers keeps the entry table at the layer: a call that went on would have
// pointed the table past it, at the hardware device.
TEST_P(DeviceObjectsTest, TheNullLayerAnswersDrawsStateTilesAndTheLibrarysGpuWorkItself) {
    DdiDevice& device = Open();
    if (!WithNullLayer()) {
        return;
    }
    DeviceLayer* null = device.Layer(LayerKind::Null);
    // The op picks the entry to look up, and call makes the matching call. The lambdas capture
    // nothing, so they convert to plain function pointers. Many arguments are null, which relies
    // on the layer answering without following them.
    struct Case {
        DeviceOp op;
        void (*call)(DeviceLayer&);
    };
    const Case cases[] = {
        {DeviceOp::Draw, [](DeviceLayer& l) { l.Draw(3, 0); }},
        {DeviceOp::DrawIndexed, [](DeviceLayer& l) { l.DrawIndexed(3, 0, 0); }},
        {DeviceOp::DrawInstanced, [](DeviceLayer& l) { l.DrawInstanced(3, 1, 0, 0); }},
        {DeviceOp::DrawIndexedInstanced, [](DeviceLayer& l) { l.DrawIndexedInstanced(3, 1, 0, 0, 0); }},
        {DeviceOp::DrawAuto, [](DeviceLayer& l) { l.DrawAuto(); }},
        {DeviceOp::Dispatch, [](DeviceLayer& l) { l.Dispatch(1, 1, 1); }},
        {DeviceOp::DispatchIndirect, [](DeviceLayer& l) { l.DispatchIndirect(nullptr, 0); }},
        {DeviceOp::DispatchIndirectThird, [](DeviceLayer& l) { l.DispatchIndirectThird(nullptr, 0); }},
        {DeviceOp::AliasingBarrier, [](DeviceLayer& l) { l.AliasingBarrier(nullptr, nullptr, nullptr, nullptr); }},
        {DeviceOp::SetInputLayout, [](DeviceLayer& l) { l.SetInputLayout(nullptr); }},
        {DeviceOp::SetVertexBuffers, [](DeviceLayer& l) { l.SetVertexBuffers(0, 0, nullptr, nullptr, nullptr); }},
        {DeviceOp::SetIndexBuffer, [](DeviceLayer& l) { l.SetIndexBuffer(nullptr, 0, 0); }},
        {DeviceOp::SetPixelShader, [](DeviceLayer& l) { l.SetShader(BindStage::Pixel, nullptr); }},
        {DeviceOp::SetComputeSamplers, [](DeviceLayer& l) { l.SetSamplers(BindStage::Compute, 0, 0, nullptr); }},
        {DeviceOp::SetVertexConstantBuffers,
         [](DeviceLayer& l) { l.SetConstantBuffers(BindStage::Vertex, 0, 0, nullptr, nullptr, nullptr); }},
        {DeviceOp::SetRenderTargets, [](DeviceLayer& l) { l.SetRenderTargets(nullptr, 0, 0, nullptr); }},
        {DeviceOp::SetViewports, [](DeviceLayer& l) { l.SetViewports(0, 0, nullptr); }},
        {DeviceOp::SetBlendState, [](DeviceLayer& l) { l.SetBlendState(nullptr, nullptr, ~0u); }},
        {DeviceOp::SetCondition, [](DeviceLayer& l) { l.SetCondition(nullptr, 0); }},
        {DeviceOp::SetResourceMinLod, [](DeviceLayer& l) { l.SetResourceMinLod(nullptr, 0.0f); }},
        {DeviceOp::SetAuxiliaryBlock, [](DeviceLayer& l) { EXPECT_EQ(l.SetAuxiliaryBlock(nullptr), 0u); }},
        {DeviceOp::ReadPrimaryMemoryWord, [](DeviceLayer& l) { EXPECT_EQ(l.ReadPrimaryMemoryWord(nullptr), 0u); }},
        {DeviceOp::GetDisplayModeList, [](DeviceLayer& l) { EXPECT_EQ(l.GetDisplayModeList(nullptr), kOk); }},
        {DeviceOp::ClearView, [](DeviceLayer& l) { l.ClearView(nullptr, nullptr, nullptr, 0); }},
        {DeviceOp::ClearDepthStencilView, [](DeviceLayer& l) { l.ClearDepthStencilView(nullptr, 1, 1.0f, 0); }},
        {DeviceOp::UpdateTileMappings, [](DeviceLayer& l) { EXPECT_EQ(l.UpdateTileMappings(nullptr), kOk); }},
        {DeviceOp::CopyTiles, [](DeviceLayer& l) { l.CopyTiles(nullptr); }},
        {DeviceOp::UpdateTiles, [](DeviceLayer& l) { EXPECT_EQ(l.UpdateTiles(nullptr), kOk); }},
        {static_cast<DeviceOp>(147), [](DeviceLayer& l) { EXPECT_EQ(l.MultimediaInterface(147, {}), kOk); }},
        {DeviceOp::HardwareOp72,
         [](DeviceLayer& l) { EXPECT_EQ(l.HardwareOperation(DeviceOp::HardwareOp72, nullptr), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.op));
        // The entry is looked up twice: before the call to run it, and after the call to see that
        // the table was not moved.
        c.call(*device.EntryLayer(c.op));
        EXPECT_EQ(device.EntryLayer(c.op), null);
    }
    // A library operation that makes an object goes on to the hardware device.
    const std::array<uintptr_t, 0> none{};
    static_cast<void>(device.EntryLayer(static_cast<DeviceOp>(121))->MultimediaInterface(121, none));
    EXPECT_EQ(device.EntryLayer(static_cast<DeviceOp>(121)), device.Layer(LayerKind::Hardware));
    uint32_t record[2] = {};
    // This operation is passed on, while HardwareOp72 in the list above stays with the layer, so
    // hardware operations are not treated alike.
    EXPECT_EQ(device.EntryLayer(DeviceOp::HardwareOp241)->HardwareOperation(DeviceOp::HardwareOp241, record), 0u);
    EXPECT_EQ(device.EntryLayer(DeviceOp::HardwareOp241), device.Layer(LayerKind::Hardware));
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
    // A row is the width times the bytes of an element, and fewer than 8 bits count as a whole
    // byte: 32 bits * 64 gives 256, while 4 bits * 10 gives 10 and not 5. 8192 * 8192 * 4 is 256
    // MiB, more than the layer will map.
    const Case cases[] = {{32, 64, 64, 1, true, 256},
                          {32, 8192, 8192, 1, false, 0},
                          {4, 10, 2, 1, true, 10},
                          {1, 3, 2, 4, true, 3},
                          // 2^34 bytes, which 32 bits would take for none.
                          {32, 65536, 65536, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The pointer and the 7s are marks. When the extent does not fit, the pointer must become
        // null, but the pitches are left as they were.
        MappedSubresource mapped = {.data = &device, .rowPitch = 7, .depthPitch = 7};
        layer.MapExtent(c.bits, c.width, c.height, c.depth, mapped);
        EXPECT_EQ(mapped.data, c.fits ? layer.ScratchBase() : nullptr);
        EXPECT_EQ(mapped.rowPitch, c.fits ? c.rowPitch : 7);
        EXPECT_EQ(mapped.depthPitch, c.fits ? c.rowPitch * c.height : 7);
    }

    // A map through the chain measures the subresource of a resource of the device base; nothing else is mapped.
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, 64, 32, 1, &extent);
    ResourceRequest request = {.extents = &extent,
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .bind = bind::kShaderResource,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                               .sampleCount = 1};
    DeviceResource* texture = Top<DeviceOp::CreateResource>(device).CreateResource(&request);
    ASSERT_NE(texture, nullptr);
    const SurfaceDesc& surface = texture->GetSubresource(0)->Surface();
    MappedSubresource mapped{};
    Top<DeviceOp::MapSubresource>(device).MapSubresource(texture, 0, 0, 0, &mapped);
    EXPECT_EQ(mapped.data, layer.ScratchBase());
    // The pitches follow the width and height of the surface, not the 64 by 32 requested, at 4
    // bytes per texel.
    EXPECT_EQ(mapped.rowPitch, surface.width * 4);
    EXPECT_EQ(mapped.depthPitch, surface.width * 4 * surface.height);
    mapped.data = &device;
    Top<DeviceOp::MapSubresource>(device).MapSubresource(texture, 1, 0, 0, &mapped);
    EXPECT_EQ(mapped.data, nullptr) << "a subresource beyond the resource";
    Top<DeviceOp::DestroyResource>(device).DestroyResource(texture);
}

class DeviceObjectsBaseTest : public test::HwlDeviceTest {
protected:
    // Returns the hardware device itself, so calls made through it skip the layers above. The
    // factories give plain Query and SamplerState objects, which leaves the behaviour of the base
    // classes to be tested.
    DeviceBase& Open() {
        OpenHwl();
        factory_->makeQuery = [](DeviceBase& device, DeviceQueryType) { return New<Query>(device).release(); };
        factory_->makeSampler = [](DeviceBase& device) { return New<SamplerState>(device).release(); };
        runtime_ = &CreateDevice(kOk);
        return *DdiDevice::From(runtime_->Handle()).Hardware();
    }

    sim::RuntimeDevice* runtime_ = nullptr;
};

TEST_F(DeviceObjectsBaseTest, TheBaseQuerySizesItsResultsAndKeepsItsStates) {
    DeviceBase& device = Open();
    struct Case {
        DeviceQueryType type;
        uint32_t size;
    };
    // Type 17 still gives a query, but one with a result of 0 bytes.
    for (const Case c :
         {Case{DeviceQueryType::Event, 4}, Case{DeviceQueryType::Occlusion, 8},
          Case{DeviceQueryType::TimestampDisjoint, 16}, Case{DeviceQueryType::PipelineStatistics, 64},
          Case{DeviceQueryType::ExtendedPipelineStatistics, 88}, Case{DeviceQueryType::StreamOutputOverflowStream3, 4},
          Case{DeviceQueryType::FirstCounter, 8}, Case{static_cast<DeviceQueryType>(17), 0}}) {
        const QueryDesc desc = {.type = c.type};
        Query* query = Query::Create(device, desc, {});
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->ResultSize(), c.size) << static_cast<uint32_t>(c.type);
        Query::Destroy(query);
    }

    // The disjoint query reads the adapter's timestamp frequency, and a later begin clears the held result.
    const QueryDesc disjoint = {.type = DeviceQueryType::TimestampDisjoint};
    Query* query = Query::Create(device, disjoint, {});
    // The plain query has nothing to wait for on the hardware: ending it leaves it idle instead of
    // pending, and GetData answers at once and then holds the result.
    query->End();
    EXPECT_EQ(query->GetState(), Query::State::Idle);
    EXPECT_FALSE(query->IsPending());
    std::array<uint32_t, 4> result{};
    EXPECT_EQ(query->GetData(result.data(), 16, 0), kOk);
    const uint32_t frequency = device.GetAdapter().Info().Caps().timestampFrequency;
    // A frequency of 0 from the adapter is replaced by the default.
    EXPECT_EQ(result[0], frequency != 0 ? frequency : Query::kDefaultTimestampFrequency);
    EXPECT_EQ(query->GetState(), Query::State::ResultHeld);
    // Begin zeroes the held words but leaves the state as it is.
    query->Begin();
    EXPECT_EQ(query->GetState(), Query::State::ResultHeld);
    EXPECT_EQ(query->Result()[0], 0u);
    // A caller's area smaller than the result is not written past.
    std::array<uint8_t, 5> small{};
    // The fifth byte is a guard: with a size of 4, just the first four of the 16 result bytes may
    // be copied.
    small.fill(0xEE);
    EXPECT_EQ(query->GetData(small.data(), 4, 0), kOk);
    EXPECT_EQ(small[4], 0xEE);
    Query::Destroy(query);
}

TEST_F(DeviceObjectsBaseTest, StateObjectsSummariseTheirDescriptions) {
    DeviceBase& device = Open();
    DepthStencilStateDesc depth{};
    depth.depthEnable = 1;
    depth.depthWriteMask = 1;
    depth.depthFunction = 8;
    DepthStencilState state(device);
    ASSERT_EQ(state.Init(depth, {}), kOk);
    // The mask leaves four bits to compare, and with depthFunction 8 and the stencil off just
    // WritesDepth may be set among them.
    EXPECT_EQ(state.SummaryBits() & 0x17, DepthStencilState::WritesDepth);
    // Init runs a second time on the same object and must replace the earlier summary. Function 4
    // and the stencil settings now give the bits of 0x17 other than StencilOrDepthWriteOff, and
    // this time the whole word is compared, so no bit outside the mask may be set.
    depth.depthFunction = 4;
    depth.stencilEnable = 1;
    depth.stencilMasks = 0xFF00;
    depth.front = {.fail = 1, .depthFail = 1, .pass = 3, .function = 8};
    depth.back = {.fail = 1, .depthFail = 1, .pass = 1, .function = 8};
    ASSERT_EQ(state.Init(depth, {}), kOk);
    EXPECT_EQ(state.SummaryBits(), 0x17u & ~uint32_t{DepthStencilState::StencilOrDepthWriteOff});

    BlendStateDesc blend{};
    // Targets 0 and 3 add source and destination alike; 1 and 2 differ from them in their factors, 2 also in its
    // operations.
    const auto plain = BlendStateDesc::Target{.blendEnable = 1,
                                              .source = 2,
                                              .destination = 2,
                                              .operation = 1,
                                              .alphaSource = 2,
                                              .alphaDestination = 2,
                                              .alphaOperation = 1};
    // Target 2 is not set here but copied from target 1 once that has its new factors, so it
    // differs from target 0 in more fields than target 1 does.
    blend.targets[0] = blend.targets[1] = blend.targets[3] = plain;
    blend.targets[1].source = 5;
    blend.targets[1].destination = 6;
    blend.targets[2] = blend.targets[1];
    blend.targets[2].operation = 5;
    blend.targets[2].alphaSource = 1;
    blend.targets[2].alphaDestination = 9;
    // Target 3 has the factors of target 0, but its blending is off, so its bit stays clear.
    blend.targets[3].blendEnable = 0;
    blend.targets[4] = {.blendEnable = 1,
                        .source = 9,
                        .destination = 3,
                        .operation = 1,
                        .alphaSource = 7,
                        .alphaDestination = 5,
                        .alphaOperation = 1};
    BlendState blendState(device);
    ASSERT_EQ(blendState.Init(blend, {}), kOk);
    // Bit n stands for target n. Target 4 counts as well as target 0, although its factors are
    // different ones.
    EXPECT_EQ(blendState.CommutativeMask(), 0b10001u);
}

TEST(SamplerAnisotropy, TheSettingTurnsLinearFilteringAnisotropic) {
    struct Case {
        uint32_t filter, degree, wantFilter, wantAnisotropy;
    };
    // Anisotropy is bit 0x40 of the filter: degree 8 turns 0x15 into 0x55 and leaves bit 0x80 of
    // 0x95 alone, degree 1 takes the bit away again, and degree 32 is limited to 16. 0x14 and 0x10
    // lack bits that 0x15 has, so they keep their filter and an anisotropy of 1.
    for (const Case c : {Case{0x15, 8, 0x55, 8}, Case{0x95, 8, 0xD5, 8}, Case{0x15, 32, 0x55, 16},
                         Case{0x55, 1, 0x15, 1}, Case{0x14, 8, 0x14, 1}, Case{0x10, 1, 0x10, 1}}) {
        SamplerDesc desc{};
        desc.filter = c.filter;
        desc.maxAnisotropy = 1;
        const SamplerDesc variant = ApplyAnisotropySetting(desc, c.degree);
        EXPECT_EQ(variant.filter, c.wantFilter) << c.filter << " " << c.degree;
        EXPECT_EQ(variant.maxAnisotropy, c.wantAnisotropy) << c.filter << " " << c.degree;
    }
}

TEST_F(DeviceObjectsBaseTest, ASamplerGetsAnOverrideOnlyWhereTheSettingChangesIt) {
    SetSetting("", "AnisoDegree", "8");
    DeviceBase& device = Open();
    ASSERT_EQ(device.Settings().anisoDegree, 8u);
    SamplerStateDesc desc{};
    desc.sampler.filter = 0x15;
    SamplerState* sampler = CreateSamplerState(device, desc, {});
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(sampler->Override(), nullptr);
    EXPECT_EQ(sampler->Override()->Desc().sampler.filter, 0x55u);
    // The flag marks the override as the driver's variant, and a sampler created with it gets no
    // override in turn, as the second half of the test shows.
    EXPECT_EQ(sampler->Override()->Desc().flags, SamplerState::kDriverVariant);
    EXPECT_EQ(sampler->Override()->Override(), nullptr);
    Delete(sampler);
    desc.flags = SamplerState::kDriverVariant;
    sampler = CreateSamplerState(device, desc, {});
    EXPECT_EQ(sampler->Override(), nullptr);
    Delete(sampler);
}

TEST_F(DeviceObjectsBaseTest, ElementLayoutsOrderTheirElementsStably) {
    DeviceBase& device = Open();
    // Sorted by the first field, then by the second: index 2 has (0, 0), 1 and 3 tie at (0, 16)
    // and keep their order, and index 0 with (1, 0) comes last.
    const std::array<VertexElement, 4> elements = {{{1, 0, 10}, {0, 16, 11}, {0, 0, 12}, {0, 16, 13}}};
    ElementLayout layout(device);
    ASSERT_EQ(layout.Init({.count = 4, .elements = elements.data()}, {}), kOk);
    EXPECT_EQ((std::vector<uint32_t>(layout.Order().begin(), layout.Order().begin() + 4)),
              (std::vector<uint32_t>{2, 1, 3, 0}));
    EXPECT_EQ(layout.Flags(), uint32_t{ElementLayoutDesc::DriverMade});
    // A second Init replaces the first. DriverMade and a runtime handle are both passed, but this
    // internal layout keeps neither.
    ASSERT_EQ(layout.Init({.flags = ElementLayoutDesc::Internal | ElementLayoutDesc::DriverMade,
                           .count = 1,
                           .elements = elements.data()},
                          RuntimeObjectHandle{&layout}),
              kOk);
    EXPECT_EQ(layout.Flags(), uint32_t{ElementLayoutDesc::Internal});
    EXPECT_FALSE(layout.RuntimeHandle());
    // 33 elements are too many. The array holds just four, so the refusal has to come before the
    // elements are read.
    EXPECT_EQ(layout.Init({.count = 33, .elements = elements.data()}, {}), kInvalidArg);
}

TEST_F(DeviceObjectsBaseTest, StreamOutputDeclarationsCountTheirStreams) {
    DeviceBase& device = Open();
    // The first field is the stream. Two entries on stream 2 are still one stream, so what counts
    // is whether the entries differ and not which number they name.
    const std::array<StreamOutputDesc::StreamEntry, 2> sameStream = {{{2, 0, 1, 0xF}, {2, 1, 2, 0x3}}};
    const std::array<StreamOutputDesc::StreamEntry, 2> twoStreams = {{{0, 0, 1, 0xF}, {1, 1, 2, 0x3}}};
    const std::array<StreamOutputDesc::Entry, 1> plain = {{{3, 4, 0x7}}};
    StreamOutputDecl decl(device);
    EXPECT_EQ(decl.Init(nullptr), kFail);
    // An empty declaration is answered with kOutOfMemory, a null description with kFail. The cast
    // allows the address of a temporary to be taken; the temporary dies at the end of the full
    // expression, so Init must have copied what it needs by then.
    EXPECT_EQ(decl.Init(&(const StreamOutputDesc&)StreamOutputDesc{.entryCount = 0}), kOutOfMemory);
    ASSERT_EQ(decl.Init(&(const StreamOutputDesc&)StreamOutputDesc{
                  .entryCount = 2, .strides = {16, 8}, .strideCount = 2, .streamEntries = sameStream.data()}),
              kOk);
    EXPECT_FALSE(decl.IsMultiStream());
    EXPECT_EQ(decl.Strides()[1], 8u);
    StreamOutputDecl second(device);
    ASSERT_EQ(
        second.Init(&(const StreamOutputDesc&)StreamOutputDesc{.entryCount = 2, .streamEntries = twoStreams.data()}),
        kOk);
    EXPECT_TRUE(second.IsMultiStream());
    StreamOutputDecl third(device);
    ASSERT_EQ(third.Init(&(const StreamOutputDesc&)StreamOutputDesc{
                  .entryCount = 1, .rasterizedStream = 1, .entries = plain.data()}),
              kOk);
    // A plain entry names no stream and goes to stream 0; the rasterized stream is kept apart from
    // it.
    EXPECT_EQ(third.Entries()[0].stream, 0u);
    EXPECT_EQ(third.Entries()[0].registerWord, 4u);
    EXPECT_EQ(third.RasterizedStream(), 1u);
}

class PlainChild final : public DeviceChild {
public:
    using DeviceChild::DeviceChild;

protected:
    // Returns 1 without building, so Init can be tested with no hardware shader behind it.
    int32_t BuildHardwareShader() override { return 1; }
};

TEST_F(DeviceObjectsBaseTest, ADeviceChildKeepsItsProgramAsAChunkAndCopiesItsArrays) {
    DeviceBase& device = Open();
    // The second word is the length of the program in words, itself included: 4.
    const std::array<uint32_t, 4> program = {0x20000, 4, 7, 8};
    const std::array<uint32_t, 10> elements = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ShaderCreateDesc desc;
    desc.program = program.data();
    desc.arrays[1] = {.elements = elements.data(), .count = 2};
    desc.elementKind = 1;
    desc.stageFlags = 0x3F;
    PlainChild child(device, DeviceChild::Stage::Geometry);
    ASSERT_EQ(child.Init(desc, 0), kOk);
    // Two header words come before the 4 of the program: the name SHDR and a word left at 0. The
    // last program word is thus at index 5.
    ASSERT_EQ(child.CodeChunk().size(), 6u);
    EXPECT_EQ(std::memcmp(child.CodeChunk().data(), "SHDR", 4), 0);
    EXPECT_EQ(child.CodeChunk()[1], 0u);
    EXPECT_EQ(child.CodeChunk()[5], 8u);
    // The size is in bytes: 2 elements of 20 bytes, which are the ten words above.
    EXPECT_EQ(child.Elements(1).size(), 40u);
    EXPECT_EQ(child.ElementCount(0), 0u);
    // Five bits of stageFlags are kept and moved up by two, so 0x3F becomes 0x7C.
    EXPECT_EQ(child.ShaderFlags(), 0x1Fu << 2);
    EXPECT_EQ(child.CreationFlags(), uint32_t{ShaderCreateDesc::DriverMade});
    child.CopyIlFlags(0xFFFFFFFF);
    EXPECT_EQ(child.IlFlags(), 0x7FFFu);

    // A clone names its source and is never the driver's own.
    PlainChild clone(device, DeviceChild::Stage::Geometry);
    ShaderCreateDesc cloneDesc;
    cloneDesc.flags = ShaderCreateDesc::Clone | ShaderCreateDesc::DriverMade;
    cloneDesc.source = &child;
    // The clone keeps a pointer to its source, so the source has to outlive it; here child is
    // declared first and therefore destroyed last.
    ASSERT_EQ(clone.Init(cloneDesc, 0), kOk);
    EXPECT_EQ(clone.Source(), &child);
    EXPECT_EQ(clone.CreationFlags(), uint32_t{ShaderCreateDesc::Clone});
}

// The values were reckoned apart from the product, by long division most significant bit first with the unreflected
// polynomial 0xD0AB0F0002C00607 over bit-reversed bytes, the remainder reversed at the end.
TEST(DeviceHelpers, Crc64GivesTheValuesReckonedByLongDivision) {
    // Null data and a length of 0 give the same answer, all ones, whatever the other argument is.
    EXPECT_EQ(Crc64(nullptr, 5), ~uint64_t{0});
    EXPECT_EQ(Crc64("x", 0), ~uint64_t{0});
    const std::string_view digits = "123456789";
    EXPECT_EQ(Crc64(digits.data(), digits.size()), 0x1C74193DB2D36F26u);
    const uint8_t zero = 0;
    EXPECT_EQ(Crc64(&zero, 1), 0x5B1D3ED57FAB5663u);
    const std::vector<uint8_t> pattern(1000, 0xA5);
    EXPECT_EQ(Crc64(pattern.data(), pattern.size()), 0xE30B83DD780977D9u);
}

TEST(DeviceHelpers, ClearRectanglesNarrowTheBox) {
    struct Case {
        ClearRect rect;
        ClearBox want;
        bool empty;
    };
    for (const Case& c :
         {Case{{2, 3, 50, 60}, {2, 3, 0, 32, 16, 1}, false}, Case{{40, 0, 50, 10}, {40, 0, 0, 32, 10, 1}, true},
          Case{{5, 5, 5, 9}, {0, 0, 0, 0, 0, 1}, true}}) {
        // The box runs from 0 to 32 across and from 0 to 16 down. The first rectangle is cut to
        // right 32 and bottom 16. The second starts at 40, beyond the right edge, so the result is
        // empty, yet the box still takes its left and bottom. The third has no width and leaves
        // zeros for left, right and bottom.
        ClearBox box = {0, 0, 0, 32, 16, 1};
        EXPECT_EQ(ClipClearRect(box, c.rect), c.empty);
        EXPECT_EQ(box.left, c.want.left);
        EXPECT_EQ(box.right, c.want.right);
        EXPECT_EQ(box.bottom, c.want.bottom);
    }
}

TEST(DeviceHelpers, QueryKindsHaveTheirBits) {
    // Kinds 0, 1 and 22 have no bit. The other bits do not follow the order of the kinds, since 8
    // has 128 but 16 has 64, so the mask cannot be worked out by shifting.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},        {1, 0},        {2, 1},       {7, 32},  {8, 128},
                                                   {13, 4096},    {14, 0x4000},  {15, 0x8000}, {16, 64}, {17, 0x2000},
                                                   {18, 0x10000}, {21, 0x80000}, {22, 0}};
    for (const auto& [kind, mask] : cases) {
        EXPECT_EQ(QueryKindToMask(kind), mask) << kind;
    }
}

}  // namespace
}  // namespace yub
