#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/copy_engine_packets.h"
#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/cmd_list_constants.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/cmdlist/engine_queues.h"
#include "driver/pipeline/cmdlist/ring_sets.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/ps_record.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/states/state_blocks.h"
#include "tests/driver/hwl/gpu_list_fixture.h"

// The DMA copy engine's fills and copies run on the simulated copy engine; its packets have the fields and splits
// that the engine's limits ask for. Then the barrier flags of state pairs, and the growth of ring sets.
namespace yub {
namespace {

using namespace copy_engine;

using test::kCopyList;

class CopyEngineTest : public test::CopyListTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override { OpenCopyList(GetParam()); }

    // What the list recorded into its copy stream, then its run on the copy engine.
    std::vector<uint32_t> CloseAndRun() {
        EXPECT_EQ(list_->Close(), HwlStatus::Ok);
        const StreamChunk* chunk = list_->ChunkList(StreamIndex(HwlStream::Copy))->ChunkAt(0);
        std::vector<uint32_t> words(chunk->cpuAddress, chunk->cpuAddress + chunk->usedDwords);
        EXPECT_EQ(queue_->Submit(*list_), HwlStatus::Ok);
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        return words;
    }
    bool NewGeneration() const { return engine_->NewGeneration(); }
};

INSTANTIATE_TEST_SUITE_P(, CopyEngineTest, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

// A buffer of bytes at the address; byte fills are of format 6 with number type 3.
struct Buffer {
    Buffer(uint64_t address, uint32_t bytes, bool byteFormat = false) {
        record = {.address = address, .pitch = bytes, .height = 1, .slice = bytes};
        resource = {.formatIndex = byteFormat ? 6u : 16u, .numberType = byteFormat ? 3u : 0u, .bytesPerElement = 1};
        resource.subresources = std::span(&record, 1);
    }
    DmaSubresource record;
    DmaResource resource;
};

DmaCopyRequest FillOf(const Buffer& buffer, const DmaBox& box, uint32_t value) {
    return {.kind = DmaCopyRequest::Fill,
            .destination = &buffer.resource,
            .regionCount = 1,
            .secondRegions = &box,
            .fillValue = value};
}

TEST_P(CopyEngineTest, FillsEqualMemsetAndSplitAtTheLargestPacket) {
    constexpr uint32_t kBytes = 0x400100;
    const uint64_t address = Allocate(kBytes);
    Memory().WriteBytes(address, std::vector<uint8_t>(kBytes, 0xEE).data(), kBytes);
    const Buffer dwords(address, kBytes);
    const DmaBox box = {0x40, 0, 0x40 + 0x400000, 1};
    engine_->Copy(*list_, FillOf(dwords, box, 0x5A5A5A5A));
    const std::vector<uint32_t> words = CloseAndRun();
    std::vector<uint8_t> expected(kBytes, 0xEE);
    std::memset(expected.data() + 0x40, 0x5A, 0x400000);
    EXPECT_TRUE(Memory().ReadArray<uint8_t>(address, kBytes) == expected);
    if (NewGeneration()) {
        // 0x3FFFFC bytes and then 4.
        ASSERT_GE(words.size(), 10u);
        EXPECT_EQ(kFillCount.Get(words[4]), 0x3FFFFCu);
        EXPECT_EQ(kFillCount.Get(words[9]), 4u);
        EXPECT_EQ(kFillMode.Get(words[0]), kFillModeDwords);
    }
}

// A copy list longer than a chunk runs every chunk of it, chained or not.
TEST_P(CopyEngineTest, ACopyListOfManyChunksRunsEveryChunk) {
    constexpr uint32_t kFills = 20000;
    const uint64_t address = Allocate(4 * kFills);
    Memory().WriteBytes(address, std::vector<uint8_t>(4 * kFills, 0).data(), 4 * kFills);
    const Buffer dwords(address, 4 * kFills);
    for (uint32_t i = 0; i < kFills; ++i) {
        const DmaBox box = {4 * i, 0, 4 * i + 4, 1};
        engine_->Copy(*list_, FillOf(dwords, box, i + 1));
    }
    CloseAndRun();
    ASSERT_GT(list_->ChunkList(StreamIndex(HwlStream::Copy))->Count(), 1u);
    const std::vector<uint32_t> filled = Memory().ReadArray<uint32_t>(address, kFills);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kFills; ++i) {
        wrong += filled[i] != i + 1;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_P(CopyEngineTest, ATenByteFillIsOnePacketOnTheLaterEnginesAndDroppedOnTheEarlier) {
    const uint64_t address = Allocate(256);
    Memory().WriteBytes(address, std::vector<uint8_t>(256, 0).data(), 256);
    const Buffer bytes(address, 256, true);
    const DmaBox box = {3, 0, 13, 1};
    engine_->Copy(*list_, FillOf(bytes, box, 0x77));
    const std::vector<uint32_t> words = CloseAndRun();
    std::vector<uint8_t> expected(256, 0);
    if (NewGeneration()) {
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[0] & 0xFF, kFill);
        EXPECT_EQ(kFillCount.Get(words[4]), 10u);
        std::memset(expected.data() + 3, 0x77, 10);
    } else {
        EXPECT_NE(words.empty() ? 0 : kOldOpcode.Get(words[0]), kOldOpcode.Get(kOldFill));
    }
    EXPECT_TRUE(Memory().ReadArray<uint8_t>(address, 256) == expected);
}

// The copy engine writes its clock where the list asks, after the work before it: the address keeps its low dword's
// top bits, which a packet word that shifted the byte address itself would lose. An address between 8-byte
// boundaries cannot be given and writes nothing.
TEST_P(CopyEngineTest, TimestampsOfACopyListLandAtTheirAddressesInOrder) {
    const uint64_t address = Allocate(256) + 0x80;
    ASSERT_GE(Low32(address), 1u << 29);
    for (uint32_t i = 0; i < 4; ++i) {
        Memory().Write<uint64_t>(address + 8 * i, 0);
    }
    EXPECT_EQ(list_->WriteTimestamp(Low32(address + 4), High32(address)), HwlStatus::InvalidValue);
    ASSERT_EQ(list_->WriteTimestamp(Low32(address), High32(address)), HwlStatus::Ok);
    const Buffer second(address + 8, 8);
    engine_->Copy(*list_, FillOf(second, {0, 0, 8, 1}, 0x5A5A5A5A));
    ASSERT_EQ(list_->WriteTimestamp(Low32(address + 16), High32(address + 16)), HwlStatus::Ok);
    const std::vector<uint32_t> words = CloseAndRun();
    ASSERT_GE(words.size(), kDwords<Kind::Timestamp>);
    EXPECT_EQ(words[0], kTimestamp);
    EXPECT_EQ(words[1], Low32(address));
    EXPECT_EQ(words[2], High32(address));
    const uint64_t first = Memory().Read<uint64_t>(address);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Memory().Read<uint64_t>(address + 8), 0x5A5A5A5A5A5A5A5Au);
    EXPECT_GT(Memory().Read<uint64_t>(address + 16), first);
    EXPECT_EQ(Memory().Read<uint64_t>(address + 24), 0u);
}

TEST_P(CopyEngineTest, AWholeSubresourceCopyGoesInPiecesThatTheFenceWordAllows) {
    constexpr uint32_t kBytes = 0x50000;
    const uint64_t source = Allocate(kBytes);
    const uint64_t destination = Allocate(kBytes);
    const uint64_t fence = Allocate(256);
    std::vector<uint8_t> data(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) {
        data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    }
    Memory().WriteBytes(source, data.data(), kBytes);
    for (uint32_t allowed : {0u, 1u}) {
        SCOPED_TRACE(allowed ? "allowed" : "held back");
        Memory().WriteBytes(destination, std::vector<uint8_t>(kBytes, 0).data(), kBytes);
        Memory().Write(fence, allowed);
        const Buffer from(source, kBytes);
        const Buffer to(destination, kBytes);
        const DmaCopyRequest request = {.flags = DmaCopyRequest::WholeSubresource,
                                        .source = &from.resource,
                                        .destination = &to.resource,
                                        .fenceAddress = fence};
        engine_->Copy(*list_, request);
        const std::vector<uint32_t> words = CloseAndRun();
        EXPECT_TRUE(Memory().ReadArray<uint8_t>(destination, kBytes) ==
                    (allowed ? data : std::vector<uint8_t>(kBytes, 0)));
        // Two pieces of 0x40000 and 0x10000 bytes, each behind its condition.
        uint32_t conditions = 0;
        for (uint32_t w : words) {
            conditions += NewGeneration() ? w == kCondition : kOldOpcode.Get(w) == kOldOpcode.Get(kOldCondition);
        }
        EXPECT_EQ(conditions, 2u);
        pool_->Recycle();
        ASSERT_EQ(list_->Reset(pool_.get()), HwlStatus::Ok);
    }
}

// A sub-window copy of whole subresources puts each region behind the fence's condition, which skips exactly the
// region's packets: the fill after a held-back copy still runs.
TEST_P(CopyEngineTest, AHeldBackSubWindowCopySkipsOnlyItsOwnPackets) {
    const uint64_t address = Allocate(4096);
    const uint64_t fence = Allocate(256);
    Memory().WriteBytes(address, std::vector<uint8_t>(4096, 0x11).data(), 4096);
    Memory().Write(fence, 0u);
    const Buffer from(address, 2048);
    const Buffer to(address + 2048, 1024);
    // One row, and two rows of a 64-byte pitch.
    for (const uint32_t rows : {1u, 2u}) {
        SCOPED_TRACE(rows);
        Buffer wide(address + 2048, 1024);
        wide.record.pitch = 64;
        wide.record.height = 16;
        const DmaBox box = {0, 0, 48, rows};
        const DmaCopyRequest copy = {.flags = DmaCopyRequest::SubWindow | DmaCopyRequest::WholeSubresource,
                                     .source = &from.resource,
                                     .destination = rows == 1 ? &to.resource : &wide.resource,
                                     .regionCount = 1,
                                     .firstRegions = &box,
                                     .secondRegions = &box,
                                     .fenceAddress = fence};
        engine_->Copy(*list_, copy);
        const DmaBox filled = {1024, 0, 1024 + 64, 1};
        engine_->Copy(*list_, FillOf(from, filled, 0x22222222));
        CloseAndRun();
        EXPECT_EQ(Memory().Read<uint32_t>(address + 2048), 0x11111111u);
        EXPECT_EQ(Memory().Read<uint32_t>(address + 1024 + 60), 0x22222222u);
        Memory().WriteBytes(address, std::vector<uint8_t>(4096, 0x11).data(), 4096);
        pool_->Recycle();
        ASSERT_EQ(list_->Reset(pool_.get()), HwlStatus::Ok);
    }
}

TEST_P(CopyEngineTest, RegionsOfDifferentExtentsWriteNothing) {
    const uint64_t address = Allocate(4096);
    const Buffer from(address, 2048);
    const Buffer to(address + 2048, 2048);
    const DmaBox first[] = {{0, 0, 64, 1}, {64, 0, 128, 1}};
    const DmaBox second[] = {{0, 0, 64, 1}, {64, 0, 120, 1}};
    const DmaCopyRequest request = {.source = &from.resource,
                                    .destination = &to.resource,
                                    .regionCount = 2,
                                    .firstRegions = first,
                                    .secondRegions = second};
    const uint32_t before = list_->FreeDwords(StreamIndex(HwlStream::Copy));
    engine_->Copy(*list_, request);
    EXPECT_EQ(list_->FreeDwords(StreamIndex(HwlStream::Copy)), before);
}

// A region copy that lacks one of its region lists writes nothing.
TEST_P(CopyEngineTest, ARegionCopyWithoutItsSecondRegionsWritesNothing) {
    const uint64_t address = Allocate(4096);
    const Buffer from(address, 2048);
    const Buffer to(address + 2048, 2048);
    const DmaBox box = {0, 0, 64, 1};
    for (const uint32_t flags : {0u, uint32_t{DmaCopyRequest::SubWindow}}) {
        const DmaCopyRequest request = {.flags = flags,
                                        .source = &from.resource,
                                        .destination = &to.resource,
                                        .regionCount = 1,
                                        .firstRegions = &box};
        const uint32_t before = list_->FreeDwords(StreamIndex(HwlStream::Copy));
        engine_->Copy(*list_, request);
        EXPECT_EQ(list_->FreeDwords(StreamIndex(HwlStream::Copy)), before) << flags;
    }
}

// Whole rows between a linear and a tiled side: the packet describes the tiled surface by its own height and counts
// the dwords it moves; on family 110 the tiling word has the array mode on top and the pipes top the slice word.
TEST_P(CopyEngineTest, TheRowsPacketCountsDwordsOfATiledSurfaceOfItsOwnHeight) {
    constexpr uint32_t kPitch = 64, kRows = 16, kArrayMode = 4, kPipes = 0x13;
    const uint64_t address = Allocate(2 * kPitch * kRows);
    const Buffer from(address, kPitch * kRows);
    DmaSubresource tiledRecord = {
        .address = address + 0x1000, .pitch = kPitch, .height = kRows, .arrayMode = kArrayMode};
    DmaResource tiled = {.bytesPerElement = 1, .tileInfo = kPipes << 23, .subresources = std::span(&tiledRecord, 1)};
    const DmaBox box = {0, 0, kPitch, 4};
    engine_->Copy(*list_, {.source = &from.resource,
                           .destination = &tiled,
                           .regionCount = 1,
                           .firstRegions = &box,
                           .secondRegions = &box});
    ASSERT_EQ(list_->Close(), HwlStatus::Ok);
    const StreamChunk* chunk = list_->ChunkList(StreamIndex(HwlStream::Copy))->ChunkAt(0);
    const std::vector<uint32_t> words(chunk->cpuAddress, chunk->cpuAddress + chunk->usedDwords);
    constexpr uint32_t kDwords = kPitch * 4 / 4;
    if (NewGeneration()) {
        ASSERT_GE(words.size(), 12u);
        EXPECT_EQ(words[0], kTiledRows);
        EXPECT_EQ(kRowsHeight.Get(words[3]), kRows - 1);
        EXPECT_EQ(kTiledRowsCount.Get(words[11]), kDwords);
        EXPECT_EQ(kTilingMode.Get(words[5]), kArrayMode);
    } else {
        ASSERT_GE(words.size(), 9u);
        EXPECT_EQ(kOldCount.Get(words[0]), kDwords);
        EXPECT_EQ(kOldRowsArrayMode.Get(words[2]), kArrayMode);
        EXPECT_EQ(kOldHeightRows.Get(words[3]), kRows - 1);
        EXPECT_EQ(kOldSlicePipes.Get(words[4]), kPipes);
        EXPECT_EQ(kOldSliceTiles.Get(words[4]), kPitch * kRows / 64 - 1);
    }
}

// A copy in dwords between linear sides needs the rows of its box to cover a multiple of 8 bytes of the source.
TEST_P(CopyEngineTest, ADwordCopyOfRowsThatEndMidwayWritesNothing) {
    const uint64_t address = Allocate(8192);
    for (const auto& [pitch, writes] : {std::pair{2050u, false}, {2048u, true}}) {
        const Buffer from(address, pitch);
        const Buffer to(address + 4096, pitch);
        const DmaBox box = {0, 0, 64, 1};
        const DmaCopyRequest request = {.flags = DmaCopyRequest::Dwords,
                                        .source = &from.resource,
                                        .destination = &to.resource,
                                        .regionCount = 1,
                                        .firstRegions = &box,
                                        .secondRegions = &box};
        const uint32_t before = list_->FreeDwords(StreamIndex(HwlStream::Copy));
        engine_->Copy(*list_, request);
        EXPECT_EQ(list_->FreeDwords(StreamIndex(HwlStream::Copy)) != before, writes) << pitch;
    }
}

// The flags of pairs of states, from the state tables alone.
TEST(BarrierFlags, FollowTheStatesOnBothSides) {
    constexpr uint32_t kRenderTarget = 1u << 2;
    constexpr uint32_t kPixelShaderResource = 1u << 7;
    constexpr uint32_t kNonPixelShaderResource = 1u << 6;
    constexpr uint32_t kCopySource = 1u << 11;
    HwlSurfaceObject buffer;
    buffer.kind = HwlSurfaceObject::kBufferKind;
    HwlSurfaceObject texture;
    EXPECT_EQ(ComputeBarrierFlags(&texture, kRenderTarget, kPixelShaderResource), 752u);
    EXPECT_EQ(ComputeBarrierFlags(&buffer, kNonPixelShaderResource, kCopySource), 0u);
    // The same pair on a texture keeps the flush of the shader caches that its readers dirtied.
    EXPECT_NE(ComputeBarrierFlags(&texture, kNonPixelShaderResource, kCopySource), 0u);
    // The common state counts as E 3, A 3, U 0x250: written, so a write barrier follows it.
    EXPECT_EQ(ComputeBarrierFlags(&texture, 0, kPixelShaderResource) & (ShaderCacheA | ShaderCacheB),
              ShaderCacheA | ShaderCacheB);

    // Flag words worked out by hand from the state tables, one pair of states a row.
    constexpr uint32_t kCommon = 0, kVertexBuffer = 1u << 0, kIndexBuffer = 1u << 1, kUnordered = 1u << 3;
    constexpr uint32_t kDepthWrite = 1u << 4, kDepthRead = 1u << 5, kStreamOut = 1u << 8;
    constexpr uint32_t kIndirectArgument = 1u << 9, kCopyDest = 1u << 10;
    constexpr uint32_t kState14 = 1u << 14, kState15 = 1u << 15, kState16 = 1u << 16, kState17 = 1u << 17;
    struct Case {
        uint32_t before, after;
        const HwlSurfaceObject* resource;
        uint32_t flags;
    };
    const Case cases[] = {
        {kRenderTarget, kCopySource, &texture, 752},
        {kRenderTarget, kCommon, &texture, 752},
        {kRenderTarget, kRenderTarget, &texture, 0},
        {kRenderTarget, kState14, &texture, 2800},
        {kRenderTarget, kState15, &texture, 4848},
        {kRenderTarget, kState14 | kState15, &texture, 6896},
        {kState17, kRenderTarget, &texture, 2048},
        {kDepthWrite, kPixelShaderResource, &texture, 1392},
        {kDepthWrite, kState16, &texture, 9584},
        {kDepthRead, kPixelShaderResource, &texture, 0},
        {kUnordered, kUnordered, &texture, 126},
        {kCopyDest, kIndirectArgument, &texture, 125},
        {kCopySource, kIndirectArgument, &texture, 125},
        {kCopySource, kIndirectArgument, &buffer, 0},
        {kIndexBuffer, kCopyDest, &buffer, 4},
        {kPixelShaderResource, kRenderTarget, &texture, 114},
        {kStreamOut, kVertexBuffer, &buffer, 124},
        {kCommon, kRenderTarget, &texture, 124},
        {kNonPixelShaderResource, kCopySource, &texture, 112},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeBarrierFlags(c.resource, c.before, c.after), c.flags)
            << std::hex << c.before << " to " << c.after;
    }
}

TEST_P(CopyEngineTest, WaitsForIdleAdvanceTheBarrierFenceOncePerBarrier) {
    HwlBarrierHelper& barriers = *gpu_->Barriers();
    UniquePtr<HwlCmdList> direct = HwlCmdList::Create(*gpu_, pool_.get(), 0, 0);
    ASSERT_NE(direct, nullptr);
    const uint32_t before = barriers.FenceCounter();
    for (int i = 0; i < 3; ++i) {
        barriers.EmitBarrier(*direct, 0, hwlpackets::kWholeRange, 1, WaitForIdle);
    }
    EXPECT_EQ(barriers.FenceCounter(), before + 3);
    ASSERT_EQ(direct->Close(), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context_, 0, 0, {}});
    ASSERT_EQ(queue->Init(), kOk);
    ASSERT_EQ(queue->Submit(*direct), HwlStatus::Ok);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(Memory().Read<uint32_t>(barriers.FenceAddress()), before + 3);
}

// A barrier over a whole resource covers its levels from the first one's address to the end of the last, with the
// flushes of a colour target for a resource so marked, those of a depth target for one with the alternate planes.
TEST_P(CopyEngineTest, AWholeResourceBarrierCoversItsLevelsWithTheFlushesOfItsKind) {
    HwlBarrierHelper& barriers = *gpu_->Barriers();
    const HwlSurfaceLevel levels[] = {{.size = 0x1000, .address = 0x200000}, {.size = 0x300, .address = 0x201000}};
    const auto recorded = [&](auto record) {
        UniquePtr<HwlCmdList> direct = HwlCmdList::Create(*gpu_, pool_.get(), 0, 0);
        EXPECT_NE(direct, nullptr);
        record(*direct);
        EXPECT_EQ(direct->Close(), HwlStatus::Ok);
        const StreamChunk* chunk = direct->ChunkList(StreamIndex(HwlStream::Draw))->ChunkAt(0);
        return std::vector<uint32_t>(chunk->cpuAddress, chunk->cpuAddress + chunk->usedDwords);
    };
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 127}, {HwlSurfaceObject::ColorTargetBarrier, 767}, {HwlSurfaceObject::AlternatePlanes, 1407}};
    for (const auto& [resourceFlags, barrierFlags] : cases) {
        HwlSurfaceObject resource;
        resource.flags = resourceFlags;
        resource.levels = levels;
        const std::vector<uint32_t> whole =
            recorded([&](HwlCmdList& list) { barriers.BarrierResource(list, &resource); });
        const std::vector<uint32_t> expected =
            recorded([&](HwlCmdList& list) { barriers.EmitBarrier(list, 0x200000, 0x1300, 1, barrierFlags); });
        EXPECT_EQ(whole, expected) << barrierFlags;
        EXPECT_NE(whole, recorded([](HwlCmdList&) {})) << barrierFlags;
    }
}

// A transition out of the stream-output state saves the target's filled size before the barrier, and one back into it
// from the copy destination loads the size again after it; other buffers cost only the barrier.
TEST_P(CopyEngineTest, StreamOutputTransitionsOfATargetSaveAndReloadItsFilledSize) {
    constexpr uint32_t kStreamOut = 0x100;
    constexpr uint32_t kCopyDest = 0x400;
    constexpr uint32_t kVertexBuffer = 0x1;
    constexpr uint32_t kStream = 1;
    HwlBarrierHelper& barriers = *gpu_->Barriers();
    UniquePtr<HwlCmdList> direct = HwlCmdList::Create(*gpu_, pool_.get(), 0, 0);
    ASSERT_NE(direct, nullptr);
    const HwlSurfaceLevel targetLevel{.size = 0x1000, .address = 0x12340000};
    const HwlSurfaceLevel otherLevel{.size = 0x1000, .address = 0x56780000};
    HwlSurfaceObject target;
    target.kind = HwlSurfaceObject::kBufferKind;
    target.levels = std::span(&targetLevel, 1);
    HwlSurfaceObject other = target;
    other.levels = std::span(&otherLevel, 1);
    HwlStreamOutRecord record;
    record.descriptor.SetAddress(0x12340100);
    record.sizeBytes = 0x800;
    record.filledSizeLow = 0x12341000;
    direct->SetStreamOutputTargets(std::span(&record, 1), 0);

    const auto cost = [&](const HwlSurfaceObject& resource, uint32_t before, uint32_t after) {
        const uint32_t free = direct->FreeDwords(kStream);
        barriers.ResourceBarrier(*direct, resource, 0, before, after);
        return free - direct->FreeDwords(kStream);
    };
    const uint32_t leaveOther = cost(other, kStreamOut, kVertexBuffer);
    EXPECT_EQ(cost(target, kStreamOut, kVertexBuffer),
              leaveOther + kStreamOutTargets * hwlpackets::kStreamOutSizeStoreDwords);
    const uint32_t enterOther = cost(other, kCopyDest, kStreamOut);
    EXPECT_EQ(cost(target, kCopyDest, kStreamOut),
              enterOther + packets::kPacketDwords<packets::Opcode::StreamOutBuffer>);
    // Into the stream-output state from elsewhere, nothing is reloaded.
    EXPECT_EQ(cost(target, kVertexBuffer, kStreamOut), cost(other, kVertexBuffer, kStreamOut));
    EXPECT_EQ(direct->Close(), HwlStatus::Ok);

    // A compute list has no stream output: its targets stay unset and nothing is written.
    UniquePtr<HwlCmdList> compute = HwlCmdList::Create(*gpu_, pool_.get(), test::kComputeList, 0);
    ASSERT_NE(compute, nullptr);
    const uint32_t stream = compute->CurrentStream();
    const uint32_t free = compute->FreeDwords(stream);
    compute->SetStreamOutputTargets(std::span(&record, 1), 0);
    EXPECT_EQ(compute->FreeDwords(stream), free);
    EXPECT_FALSE(compute->StreamOutTarget(0).Active());
    EXPECT_EQ(compute->Close(), HwlStatus::Ok);
}

// Targets without a format, or with the unknown one, export 16-bit floats; a blended first target of a dual-source
// blend gives its format to the second target too.
TEST_P(CopyEngineTest, ColourExportWordsTakeEachTargetsFormatAndTheDualSourceCopy) {
    constexpr uint32_t kFormat = 10;
    constexpr uint32_t kNumber = 2;
    constexpr uint32_t kUnknownFormat = 32;
    EXPECT_EQ(ComputeColourExportWord(*gpu_, nullptr, 0, 0), 0x44444444u);
    BlendStateBlock blend{};
    blend.targets[0].blendEnable = 1;
    blend.targets[0].writeMask = 0xF;
    const uint32_t first = gpu_->GetExportFormat(
        kFormat, kNumber, export_switch::kBlendsColour | export_switch::kWritesAlpha | export_switch::kBlendsAlpha);
    ASSERT_NE(first, 4u);
    const uint64_t formats = kFormat | uint64_t{kUnknownFormat} << 8;
    EXPECT_EQ(ComputeColourExportWord(*gpu_, &blend, formats, kNumber), 0x44444440u | first);
    blend.dualSource = 1;
    EXPECT_EQ(ComputeColourExportWord(*gpu_, &blend, formats, kNumber), 0x44444400u | first << 4 | first);
}

// The direct queue's preamble sets the context control, names register image block, clears predication and starts the
// statistics before its ring packets; the compute queue's starts the statistics and ends on a cache synchronisation.
// A list that asks for no larger rings leaves the sizes and the preamble as they were.
TEST_P(CopyEngineTest, QueuePreamblesHoldTheirPacketsAndALiteListGrowsNothing) {
    constexpr uint32_t kComputeKind = 3;
    UniquePtr<HwlDirectQueue> direct = New<HwlDirectQueue>(HwlSubmitQueueRequest{context_, 0, 0, {}});
    ASSERT_EQ(direct->Init(), kOk);
    const std::array<uint32_t, HwlDirectQueue::kPreambleDwords> preamble = direct->Preamble();
    const uint64_t block = gpu_->RegisterImageBlock()->gpuAddress;
    const std::vector<uint32_t> head = {
        0xC0012800, 0x80010002, 0x80010000, 0xC0035F00, Low32(block), High32(block) & 0xFFFF, 0, 0, 0xC0012000,
        0,          0,          0xC0004600, 25};
    EXPECT_EQ(std::vector<uint32_t>(preamble.begin(), preamble.begin() + HwlDirectQueue::kRingPacketsAt), head);

    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool_.get(), 0, 0);
    ASSERT_NE(list, nullptr);
    list->Draw(3, 1, 0, 0, false);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    ASSERT_EQ(direct->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(direct->RingSizes(), HwlRingSizes{});
    EXPECT_EQ(direct->Preamble(), preamble);

    UniquePtr<HwlComputeQueue> compute = New<HwlComputeQueue>(HwlSubmitQueueRequest{context_, kComputeKind, 0, {}});
    ASSERT_EQ(compute->Init(), kOk);
    const std::array<uint32_t, HwlComputeQueue::kPreambleDwords>& words = compute->Preamble();
    EXPECT_EQ(words[0], 0xC0004600u);
    EXPECT_EQ(words[1], 25u);
    const uint32_t filler = gpu_->Config().gen120OrLater ? packets::kShortNop : packets::kType2Filler;
    EXPECT_EQ(words[HwlComputeQueue::kPartialFlushAt], filler);
    EXPECT_EQ(words[HwlComputeQueue::kPartialFlushAt + 1], filler);
    const uint32_t sync = words[HwlComputeQueue::kCacheSyncAt];
    EXPECT_EQ(sync >> 8 & 0xFF, gpu_->Config().gen110 ? 0x43u : 0x58u) << std::hex << sync;
}

// A list that asks for larger scratch than the queue has grows the queue's rings and puts the grown rings' packets in
// the preamble, which the list then starts with; a compute queue adds a partial flush before its cache
// synchronisation. A later list that asks for less changes nothing. A growth that fails submits nothing and leaves the
// queue's sizes and preamble, but its ring has given up its memory: the next list grows the rings again, however
// little it asks.
TEST_P(CopyEngineTest, AListThatNeedsLargerScratchGrowsTheQueuesRingsAndPreamble) {
    constexpr uint32_t kComputeKind = 3;
    const uint32_t value = 7;
    auto listNeeding = [&](uint32_t type, HwlRingKind kind, uint32_t size) {
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool_.get(), type, 0);
        EXPECT_NE(list, nullptr);
        HwlRingSizes sizes{};
        sizes[ToUnderlying(kind)] = size;
        list->TakeRingSizes(sizes);
        if (type == test::kDirectList) {
            list->SetGraphicsRootValue(0, packets::kVertexStage.userData, {.userDataOffset = 4}, std::span(&value, 1));
        } else {
            list->SetComputeRootValue({.userDataOffset = 4}, std::span(&value, 1));
        }
        EXPECT_EQ(list->Close(), HwlStatus::Ok);
        return list;
    };
    auto startsWith = [](const HwlCmdList& list, std::span<const uint32_t> preamble) {
        return std::equal(preamble.begin(), preamble.end(), list.PreambleSlot());
    };
    auto failingGrowth = [&](HwlSubmitQueue& queue, HwlCmdList& list) {
        runtimeAdapter->Faults().FailEvery(sim::Callback::Allocate);
        const HwlStatus status = queue.Submit(list);
        runtimeAdapter->Faults().Clear();
        return status;
    };

    UniquePtr<HwlDirectQueue> direct = New<HwlDirectQueue>(HwlSubmitQueueRequest{context_, 0, 0, {}});
    ASSERT_EQ(direct->Init(), kOk);
    const auto directBefore = direct->Preamble();
    UniquePtr<HwlCmdList> list = listNeeding(test::kDirectList, HwlRingKind::GraphicsScratch, 6);
    ASSERT_EQ(direct->Submit(*list), HwlStatus::Ok);
    const HwlRing& graphicsScratch = *direct->Rings()->Ring(HwlRingKind::GraphicsScratch);
    EXPECT_EQ(direct->RingSizes()[ToUnderlying(HwlRingKind::GraphicsScratch)], 6u);
    EXPECT_TRUE(graphicsScratch.HasMemory());
    const auto directGrown = direct->Preamble();
    EXPECT_TRUE(
        std::equal(directBefore.begin(), directBefore.begin() + HwlDirectQueue::kRingPacketsAt, directGrown.begin()));
    EXPECT_NE(directGrown, directBefore);
    EXPECT_TRUE(startsWith(*list, directGrown));
    list = listNeeding(test::kDirectList, HwlRingKind::GraphicsScratch, 4);
    ASSERT_EQ(direct->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(direct->Preamble(), directGrown);
    EXPECT_EQ(direct->RingSizes()[ToUnderlying(HwlRingKind::GraphicsScratch)], 6u);

    list = listNeeding(test::kDirectList, HwlRingKind::GraphicsScratch, 8);
    EXPECT_NE(failingGrowth(*direct, *list), HwlStatus::Ok);
    EXPECT_EQ(direct->Preamble(), directGrown);
    EXPECT_EQ(direct->RingSizes()[ToUnderlying(HwlRingKind::GraphicsScratch)], 6u);
    EXPECT_FALSE(startsWith(*list, directGrown));
    list = listNeeding(test::kDirectList, HwlRingKind::GraphicsScratch, 4);
    ASSERT_EQ(direct->Submit(*list), HwlStatus::Ok);
    EXPECT_TRUE(graphicsScratch.HasMemory());
    EXPECT_TRUE(startsWith(*list, direct->Preamble()));

    UniquePtr<HwlComputeQueue> compute = New<HwlComputeQueue>(HwlSubmitQueueRequest{context_, kComputeKind, 0, {}});
    ASSERT_EQ(compute->Init(), kOk);
    const auto computeBefore = compute->Preamble();
    list = listNeeding(test::kComputeList, HwlRingKind::ComputeScratch, 6);
    ASSERT_EQ(compute->Submit(*list), HwlStatus::Ok);
    const auto computeGrown = compute->Preamble();
    EXPECT_EQ(compute->RingSizes()[0], 6u);
    EXPECT_EQ(computeGrown[HwlComputeQueue::kPartialFlushAt], 0xC0004600u);
    EXPECT_EQ(computeGrown[HwlComputeQueue::kPartialFlushAt + 1], 0x407u);
    EXPECT_FALSE(std::equal(computeBefore.begin() + HwlComputeQueue::kRingPacketsAt,
                            computeBefore.begin() + HwlComputeQueue::kPartialFlushAt,
                            computeGrown.begin() + HwlComputeQueue::kRingPacketsAt));
    EXPECT_TRUE(std::equal(computeBefore.begin() + HwlComputeQueue::kCacheSyncAt, computeBefore.end(),
                           computeGrown.begin() + HwlComputeQueue::kCacheSyncAt));
    EXPECT_TRUE(startsWith(*list, computeGrown));
    list = listNeeding(test::kComputeList, HwlRingKind::ComputeScratch, 4);
    ASSERT_EQ(compute->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(compute->Preamble(), computeGrown);

    list = listNeeding(test::kComputeList, HwlRingKind::ComputeScratch, 8);
    EXPECT_NE(failingGrowth(*compute, *list), HwlStatus::Ok);
    EXPECT_EQ(compute->RingSizes()[0], 6u);
    list = listNeeding(test::kComputeList, HwlRingKind::ComputeScratch, 4);
    ASSERT_EQ(compute->Submit(*list), HwlStatus::Ok);
    EXPECT_TRUE(compute->Rings()->Ring(HwlRingKind::ComputeScratch)->HasMemory());
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The queue's GPU context first waits for a fence that the test signals later. Where the chip's setting asks for it,
// a submission returns only when the GPU has run the list, so only after the signal; elsewhere it returns at once.
TEST_P(CopyEngineTest, QueuesOfAWaitingChipReturnOnlyWhenTheGpuHasRunTheList) {
    const bool waits = gpu_->ShaderSettings()->serializationMode == 1;
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    const ddi::ContextHandle other = context_->InternalQueue(0)->GpuContext();
    for (const uint32_t type : {test::kDirectList, test::kComputeList}) {
        SCOPED_TRACE(type);
        UniquePtr<HwlSubmitQueue> queue =
            gpu_->CreateSubmitQueue({.context = context_, .kind = test::kQueueOfList[type]});
        ASSERT_NE(queue, nullptr);
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool_.get(), type, 0);
        ASSERT_NE(list, nullptr);
        const uint32_t value = 7;
        if (type == test::kDirectList) {
            list->SetGraphicsRootValue(0, packets::kVertexStage.userData, {.userDataOffset = 4}, std::span(&value, 1));
        } else {
            list->SetComputeRootValue({.userDataOffset = 4}, std::span(&value, 1));
        }
        ASSERT_EQ(list->Close(), HwlStatus::Ok);

        ddi::CreateMonitoredFenceArgs fence{.gpuMask = 1};
        ASSERT_EQ(kernel.CreateMonitoredFence(fence), kOk);
        const uint64_t signalled = 1;
        ASSERT_EQ(kernel.WaitFromGpu(
                      {.context = queue->GpuContext(), .count = 1, .fences = &fence.fence, .values = &signalled}),
                  kOk);
        std::atomic<bool> returned = false;
        HwlStatus status = HwlStatus::Failed;
        std::thread submitter([&] {
            status = queue->Submit(*list);
            returned = true;
        });
        // A queue that does not wait returns while its list still waits for the fence; one that waits stays.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + (waits ? std::chrono::milliseconds(100) : std::chrono::milliseconds(10000));
        while (!returned && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool returnedBeforeTheSignal = returned;
        EXPECT_EQ(
            kernel.SignalFromGpu(
                {.count = 1, .fences = &fence.fence, .contextCount = 1, .contexts = &other, .values = &signalled}),
            kOk);
        submitter.join();
        EXPECT_EQ(status, HwlStatus::Ok);
        EXPECT_EQ(returnedBeforeTheSignal, !waits);
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        const ddi::DestroySyncObjectArgs destroy{fence.fence};
        EXPECT_EQ(kernel.DestroySyncObject(destroy), kOk);
    }
}

TEST_P(CopyEngineTest, RingSetsGrowOnlyForLargerRequirements) {
    HwlComputeRingSet compute(*gpu_);
    ASSERT_EQ(compute.CreateRings(), HwlStatus::Ok);
    EXPECT_EQ(compute.TableEntries(), 2u);
    HwlRingSizes sizes{};
    sizes[0] = 6;
    ASSERT_EQ(compute.Grow(sizes), HwlStatus::Ok);
    const HwlRing* scratch = compute.Ring(HwlRingKind::ComputeScratch);
    ASSERT_NE(scratch, nullptr);
    const uint64_t address = scratch->GpuAddress();
    EXPECT_NE(address, 0u);
    // Entry 0 stays zero; entry 1 is the scratch descriptor.
    EXPECT_EQ(compute.TableEntry(0)[0] | compute.TableEntry(0)[1] | compute.TableEntry(0)[2], 0u);
    EXPECT_EQ(compute.TableEntry(1)[0], static_cast<uint32_t>(address));
    EXPECT_EQ(compute.TableEntry(1)[2], scratch->AllocatedBytes());
    sizes[0] = 4;
    ASSERT_EQ(compute.Grow(sizes), HwlStatus::Ok);
    EXPECT_EQ(scratch->GpuAddress(), address);

    HwlGfxRingSet graphics(*gpu_);
    ASSERT_EQ(graphics.CreateRings(), HwlStatus::Ok);
    EXPECT_EQ(graphics.TableEntries(), 13u);
    // A ring asked for more than 64 MiB gets 64 MiB.
    HwlRingSizes huge{};
    huge[ToUnderlying(HwlRingKind::OffchipTess)] = 0x1000;
    ASSERT_EQ(graphics.Grow(huge), HwlStatus::Ok);
    EXPECT_EQ(graphics.Ring(HwlRingKind::OffchipTess)->AllocatedBytes(), 0x4000000u);
    // Entry 11 is nobody's; the sample positions are asked for through word 6 as well as 7.
    HwlRingSizes positions{};
    positions[6] = 0x800;
    ASSERT_EQ(graphics.Grow(positions), HwlStatus::Ok);
    EXPECT_TRUE(graphics.Ring(HwlRingKind::SamplePositions)->HasMemory());
    EXPECT_EQ(graphics.TableEntry(11)[0] | graphics.TableEntry(11)[2], 0u);
    EXPECT_NE(graphics.TableEntry(12)[0], 0u);
    EXPECT_EQ(graphics.TableEntry(12)[2], 2048u);
    // The shaders fetch a position by its row of 16 bytes.
    EXPECT_EQ(sc::buffer_field::kStride.Get(graphics.TableEntry(12)[1]), 16u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The registers that a run of packets sets, by opcode and register offset within its space.
std::map<std::pair<packets::Opcode, uint32_t>, uint32_t> TemplateRegisters(std::span<const uint32_t> words,
                                                                           uint32_t& dwords) {
    std::map<std::pair<packets::Opcode, uint32_t>, uint32_t> registers;
    dwords = 0;
    while (dwords < words.size() && words[dwords] != 0) {
        const uint32_t header = words[dwords];
        const uint32_t count = packets::PacketDwords(header);
        for (uint32_t i = 2; i < count; ++i) {
            registers[{packets::kOpcode.Get(header), words[dwords + 1] + i - 2}] = words[dwords + i];
        }
        dwords += count;
    }
    return registers;
}

// The graphics template says where the rings lie and how large they are; each stream of the geometry-to-copy ring
// follows the streams before it, and the scratch word never gives the waves more than the ring holds.
TEST_P(CopyEngineTest, TheGraphicsRingPacketsFollowTheGrownRings) {
    using packets::Opcode;
    HwlGfxRingSet graphics(*gpu_);
    ASSERT_EQ(graphics.CreateRings(), HwlStatus::Ok);
    HwlRingSizes sizes{};
    sizes[ToUnderlying(HwlRingKind::GraphicsScratch)] = 6;
    sizes[ToUnderlying(HwlRingKind::ExportToGeometry)] = 12;
    sizes[ToUnderlying(HwlRingKind::GeometryToCopy)] = 20;
    sizes[ToUnderlying(HwlRingKind::TessFactors)] = 1;
    sizes[ToUnderlying(HwlRingKind::OffchipTess)] = 3;
    const uint32_t streams[] = {4, 8, 0, 2};
    std::copy(std::begin(streams), std::end(streams), sizes.begin() + kHwlStreamItemSizesAt);
    ASSERT_EQ(graphics.Grow(sizes), HwlStatus::Ok);

    std::array<uint32_t, 64> words{};
    graphics.CopyPackets(words);
    uint32_t dwords = 0;
    auto registers = TemplateRegisters(words, dwords);
    auto value = [&](Opcode opcode, uint32_t offset) { return registers[std::pair(opcode, offset)]; };
    EXPECT_EQ(dwords, 56u);
    const uint64_t table = graphics.TableAddress();
    for (uint32_t reg : {0x14Cu, 0x10Cu, 0xCCu, 0x8Cu, 0x4Cu, 0x0Cu, 0x240u}) {
        EXPECT_EQ(value(Opcode::SetShaderReg, reg), Low32(table)) << reg;
        EXPECT_EQ(value(Opcode::SetShaderReg, reg + 1), High32(table)) << reg;
    }
    const bool family110 = gpu_->Config().gen110;
    const packets::RegisterMap& map = family110 ? packets::kFirstRegisterMap : packets::kSecondRegisterMap;
    const auto ring = [&](uint32_t reg) {
        return family110 ? value(Opcode::SetConfigReg, reg - packets::kConfigRegBase)
                         : value(Opcode::SetUConfigReg, reg - packets::kUConfigRegBase);
    };
    const auto context = [&](uint32_t reg) { return value(Opcode::SetContextReg, reg - packets::kContextRegBase); };
    const HwlRing* esgs = graphics.Ring(HwlRingKind::ExportToGeometry);
    const HwlRing* gsvs = graphics.Ring(HwlRingKind::GeometryToCopy);
    const HwlRing* factors = graphics.Ring(HwlRingKind::TessFactors);
    ASSERT_TRUE(esgs && gsvs && factors && esgs->HasMemory() && gsvs->HasMemory() && factors->HasMemory());
    EXPECT_EQ(ring(map.esGsRingSize), esgs->AllocatedBytes() >> 8);
    EXPECT_EQ(ring(map.gsVsRingSize), gsvs->AllocatedBytes() >> 8);
    // The item sizes as grown, and the streams of the geometry ring, each after the ones before it.
    EXPECT_EQ(context(packets::kRingItemSizes), 12u);
    EXPECT_EQ(context(packets::kRingItemSizes + 1), 20u);
    EXPECT_EQ(context(packets::kGeometryStreamOffsets), 4u);
    EXPECT_EQ(context(packets::kGeometryStreamOffsets + 1), 12u);
    EXPECT_EQ(context(packets::kGeometryStreamOffsets + 2), 12u);
    EXPECT_EQ(ring(map.tessFactorBase), static_cast<uint32_t>(factors->GpuAddress() >> 8));
    EXPECT_EQ(ring(map.tessFactorSize), factors->AllocatedBytes() / 4);
    const HwlShaderSettings* settings = gpu_->ShaderSettings();
    const uint32_t shift = settings ? settings->tessellationLdsShift : 0;
    EXPECT_EQ(ring(map.offchipParameters), 3u | (shift & 3) << 9);

    uint64_t address = gsvs->GpuAddress();
    for (uint32_t stream = 0; stream < 4; ++stream) {
        const std::span<const uint32_t, 4> entry = graphics.TableEntry(4 + stream);
        EXPECT_EQ(entry[0], Low32(address)) << stream;
        EXPECT_EQ(entry[1] >> 16 & 0x3FFF, streams[stream] * 4) << stream;
        EXPECT_EQ(entry[2], gsvs->AllocatedBytes()) << stream;
        address += streams[stream] * 256;
    }
    EXPECT_EQ(graphics.TableEntry(8)[2], gsvs->AllocatedBytes());

    const HwlRing* scratch = graphics.Ring(HwlRingKind::GraphicsScratch);
    ASSERT_TRUE(scratch && scratch->HasMemory());
    const uint32_t word = value(Opcode::SetContextReg, 0x1BA);
    const uint32_t waves = word & 0xFFF;
    const uint32_t unitsPerWave = word >> 12 & 0x1FFF;
    EXPECT_NE(waves, 0u);
    // Six dwords of each of a wave's 64 lanes fit in the wave's share.
    EXPECT_GE(unitsPerWave * 1024, 6u * 256);
    EXPECT_LE(waves * unitsPerWave * 1024, scratch->AllocatedBytes());
}

TEST(CommandSignatures, TakeTheirKindFromTheLastArgument) {
    HwlGpuDevice device;
    using Argument = HwlIndirectArgument;
    auto make = [&](std::vector<Argument> arguments) {
        const HwlCommandSignatureDesc desc = {
            .arguments = arguments, .argumentCount = static_cast<uint32_t>(arguments.size()), .byteStride = 32};
        return HwlCommandSignature::Create(device, desc);
    };
    HwlCommandSignature* dispatch = make({{Argument::Dispatch, 12}});
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(dispatch->GetKind(), HwlCommandSignature::Kind::Dispatch);
    EXPECT_EQ(dispatch->ByteStride(), 32u);
    // A lone dispatch runs from an indirect packet, without the internal pass.
    EXPECT_EQ(dispatch->InternalPipeline(), nullptr);
    dispatch->Release();
    HwlCommandSignature* indexed = make({{Argument::DrawIndexed, 20}});
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->GetKind(), HwlCommandSignature::Kind::Draw);
    EXPECT_TRUE(indexed->Indexed());
    indexed->Release();
    EXPECT_EQ(make({{Argument::VertexBuffer, 16}}), nullptr);
    EXPECT_EQ(make({}), nullptr);
}

// A layout whose parameter 0 is in user data from register 4, whose parameters 5 and 6 are in the spill table (at
// dwords 0 and 2, its address in register 14), and which places nothing else.
UniquePtr<HwlDescriptorLayout> SpillingLayout() {
    std::vector<LayoutParam> params(7, LayoutParam{.kind = LayoutKind::Uav, .count = 1, .sizeDwords = 2});
    for (uint32_t i = 0; i < params.size(); ++i) {
        params[i].slot = i;
    }
    return HwlDescriptorLayout::Create(HwlDescriptorLayout::Generation::A, nullptr, {.params = params, .stage = 5});
}

TEST(CommandSignatures, DispatchArgumentsBecomeRegisterAndTableRecords) {
    HwlGpuDevice device;
    UniquePtr<HwlDescriptorLayout> layout = SpillingLayout();
    ASSERT_NE(layout, nullptr);
    using Argument = HwlIndirectArgument;
    using Record = HwlSignatureRecord;
    // Two constants at offset 1 of parameter 0, the address of spilled parameter 5, that of unplaced parameter 9.
    const std::vector<Argument> arguments = {{Argument::Constants, 8, {0, 1, 2}},
                                             {Argument::RootView, 8, {5, 0, 0}},
                                             {Argument::RootView, 8, {9, 0, 0}},
                                             {Argument::Dispatch, 12}};
    HwlCommandSignatureDesc desc = {.arguments = arguments, .argumentCount = 4, .byteStride = 36};
    desc.layouts[5] = layout.get();
    HwlSignatureRecords out;
    ASSERT_EQ(HwlCommandSignature::BuildRecords(device, desc, HwlCommandSignature::Kind::DispatchWithArguments, out),
              HwlStatus::Ok);
    const std::vector<Record> expected = {{Record::Registers, 0, 0, 0x2E40, 5, 2},
                                          {Record::Table, 8, 16, 0, 2, 0},
                                          {Record::TableAddress, 0, 16, 0x2E40, 14, 0},
                                          {Record::Dispatch, 24, 32, 0, 0, 0}};
    EXPECT_EQ(std::vector<Record>(out.records.begin(), out.records.end()), expected);
    EXPECT_EQ(out.outputDwords, 4u + 4u + 5u);
    EXPECT_EQ(out.areaBytes, 8u * 24u);
    EXPECT_EQ(out.tableBytes, 16u);
}

TEST(CommandSignatures, DrawArgumentsGoToEveryStageThatPlacesThem) {
    HwlGpuDevice device;
    UniquePtr<HwlDescriptorLayout> layout = SpillingLayout();
    ASSERT_NE(layout, nullptr);
    using Argument = HwlIndirectArgument;
    using Record = HwlSignatureRecord;
    const std::vector<Argument> arguments = {{Argument::VertexBuffer, 16, {1, 0, 0}},
                                             {Argument::Constants, 4, {0, 0, 1}},
                                             {Argument::RootView, 8, {6, 0, 0}},
                                             {Argument::IndexBuffer, 16},
                                             {Argument::DrawIndexed, 20}};
    HwlCommandSignatureDesc desc = {
        .arguments = arguments, .argumentCount = 5, .vertexBufferSlots = 2, .byteStride = 64};
    desc.layouts[0] = layout.get();
    desc.layouts[1] = layout.get();
    HwlSignatureRecords out;
    ASSERT_EQ(HwlCommandSignature::BuildRecords(device, desc, HwlCommandSignature::Kind::DrawWithArguments, out),
              HwlStatus::Ok);
    const uint32_t vertexBuffers = layout->Slots()[HwlDescriptorLayout::kVertexBufferTableSlot].userDataOffset;
    const uint32_t draw = layout->Slots()[HwlDescriptorLayout::kFirstVertexSlot].userDataOffset;
    // The vertex buffers' two descriptors take the table's first 32 bytes, the two stages' spill tables 16 each.
    const std::vector<Record> expected = {{Record::VertexBuffer, 0, 0, 16, 0, 0},
                                          {Record::Registers, 16, 0, 0xCCCCCCCC, 4, 1},
                                          {Record::Registers, 16, 12, 0x2C0C, 4, 1},
                                          {Record::Table, 20, 24, 40, 2, 0},
                                          {Record::Table, 20, 24, 56, 2, 0},
                                          {Record::TableAddress, 0, 24, 0xCCCCCCCC, 14, 32},
                                          {Record::TableAddress, 0, 40, 0x2C0C, 14, 48},
                                          {Record::TableAddress, 0, 56, 0xCCCCCCCC, vertexBuffers, 0},
                                          {Record::DrawIndexed, 44, 72, 0xCCCCCCCC, draw, 28}};
    EXPECT_EQ(std::vector<Record>(out.records.begin(), out.records.end()), expected);
    EXPECT_TRUE(out.indexed);
    EXPECT_EQ(out.outputDwords, 18u + 14u);
    EXPECT_EQ(out.areaBytes, 16u * 24u);
    EXPECT_EQ(out.tableBytes, 64u);

    // A draw signature cannot carry a dispatch before its draw.
    const std::vector<Argument> wrong = {{Argument::Dispatch, 12}, {Argument::Draw, 16}};
    desc.arguments = wrong;
    desc.argumentCount = 2;
    EXPECT_EQ(HwlCommandSignature::BuildRecords(device, desc, HwlCommandSignature::Kind::DrawWithArguments, out),
              HwlStatus::MissingData);
    EXPECT_EQ(HwlCommandSignature::Create(device, desc), nullptr);
}

}  // namespace
}  // namespace yub
