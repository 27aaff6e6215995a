#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/objects/residency.h"
#include "platform/ddi/geometry.h"
#include "tests/driver/hwl/traced_device_fixture.h"

namespace yub {
namespace {

using packets::Opcode;
using sim::DecodedPacket;

constexpr uint32_t kUniversalNode = 0;
constexpr uint32_t kComputeNode = 5;
constexpr uint32_t kDirectList = 0;
constexpr uint32_t kComputeList = 1;
constexpr uint32_t kVsUserData = HwlCmdList::kApiVsUserDataBase;
constexpr uint32_t kComputeUserDataRegister = packets::kComputeUserData;
constexpr uint32_t kSmallChunk = 4096;
constexpr uint32_t kBundleInitMode = 1;

class CmdListTest : public test::HwlDeviceTest {
protected:
    void SetUp() override {
        OpenHwl();
        context_ = HardwareOf(CreateDevice(kOk)).Context();
        ASSERT_NE(context_, nullptr);
        gpu_ = context_->GpuDevice(0);
        runtimeAdapter->Kernel().KeepTrace(true);
    }
    void TearDown() override { runtimeAdapter->Kernel().KeepTrace(false); }

    UniquePtr<HwlChunkPool> MakePool(uint32_t chunkBytes = kSmallChunk) {
        UniquePtr<HwlChunkPool> pool = New<HwlChunkPool>(*context_, chunkBytes, 0, 0, 0);
        EXPECT_EQ(pool->CreateSubAllocators(), kOk);
        return pool;
    }
    UniquePtr<HwlSubmitQueue> MakeQueue(uint32_t kind) {
        UniquePtr<HwlSubmitQueue> queue = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context_, kind, 0, {}});
        EXPECT_EQ(queue->Init(), kOk);
        return queue;
    }
    std::vector<DecodedPacket> Trace() { return runtimeAdapter->Kernel().TakeTrace(); }
    std::string Fault() { return runtimeAdapter->Kernel().Fault().value_or(""); }
    // Closes the list and submits it on a new queue of the first kind, which outlives the list; the trace is what
    // the GPU ran of it.
    void CloseAndSubmit(HwlCmdList& list, UniquePtr<HwlSubmitQueue>& queue, std::vector<DecodedPacket>& trace) {
        ASSERT_EQ(list.Close(), HwlStatus::Ok);
        queue = MakeQueue(0);
        Trace();
        ASSERT_EQ(queue->Submit(list), HwlStatus::Ok);
        EXPECT_EQ(Fault(), "");
        trace = Trace();
    }

    HwlDeviceContext* context_ = nullptr;
    HwlGpuDevice* gpu_ = nullptr;
};

using test::Bodies;

TEST_F(CmdListTest, AListOfManyChunksRunsAsRecordedChainedOrChunkByChunk) {
    for (bool chained : {true, false}) {
        UniquePtr<HwlChunkPool> pool = MakePool();
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
        ASSERT_NE(list, nullptr);
        if (!chained) {
            list->SetFlags(list->Flags() & ~HwlCmdStreams::Chained);
        }
        std::vector<std::vector<uint32_t>> expectedRegisters;
        std::vector<std::vector<uint32_t>> expectedDraws;
        constexpr uint32_t kDraws = 1500;
        for (uint32_t i = 0; i < kDraws; ++i) {
            const uint32_t offset = 4 + i % 12;
            const uint32_t value = 0x1000 + i;
            list->SetGraphicsRootValue(0, kVsUserData, {.userDataOffset = offset}, std::span(&value, 1));
            expectedRegisters.push_back({kVsUserData + offset - packets::kShaderRegBase, value});
            list->Draw(3 + i, 1, 0, 0, false);
            expectedDraws.push_back({3 + i, 2});
        }
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        EXPECT_GE(list->ChunkList(1)->Count(), 10u);
        UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
        const uint32_t before = queue->SubmissionNumber();
        Trace();
        ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
        EXPECT_EQ(Fault(), "");
        EXPECT_EQ(queue->SubmissionNumber() - before, chained ? 1 : list->ChunkList(1)->Count());
        const std::vector<DecodedPacket> trace = Trace();
        std::vector<std::vector<uint32_t>> registers;
        for (const std::vector<uint32_t>& body : Bodies(trace, Opcode::SetShaderReg)) {
            if (body.size() == 2 && body[0] >= kVsUserData - packets::kShaderRegBase + 4 &&
                body[0] < kVsUserData - packets::kShaderRegBase + 16) {
                registers.push_back(body);
            }
        }
        EXPECT_EQ(registers, expectedRegisters);
        EXPECT_EQ(Bodies(trace, Opcode::DrawAuto), expectedDraws);
        EXPECT_EQ(Bodies(trace, Opcode::NumInstances).size(), 1u);
        EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, kVsUserData + 4 + (kDraws - 1) % 12),
                  0x1000 + kDraws - 1);
        list.reset();
    }
}

// Each thread has its own allocator and list; the lists then run one after the other, each with its own values.
TEST_F(CmdListTest, EightThreadsRecordListsOfTheirOwn) {
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kDraws = 400;
    std::vector<UniquePtr<HwlChunkPool>> pools(kThreads);
    std::vector<UniquePtr<HwlCmdList>> lists(kThreads);
    std::vector<HwlStatus> closed(kThreads, HwlStatus::Failed);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            pools[t] = New<HwlChunkPool>(*context_, kSmallChunk, 0, 0, 0);
            if (!pools[t] || pools[t]->CreateSubAllocators() != kOk) {
                return;
            }
            lists[t] = HwlCmdList::Create(*gpu_, pools[t].get(), kDirectList, 0);
            if (!lists[t]) {
                return;
            }
            for (uint32_t i = 0; i < kDraws; ++i) {
                const uint32_t value = t << 16 | i;
                lists[t]->SetGraphicsRootValue(0, kVsUserData, {.userDataOffset = 4 + i % 4}, std::span(&value, 1));
                lists[t]->Draw(3, 1, 0, 0, false);
            }
            closed[t] = lists[t]->Close();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
    for (uint32_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(closed[t], HwlStatus::Ok);
        Trace();
        ASSERT_EQ(queue->Submit(*lists[t]), HwlStatus::Ok);
        std::vector<uint32_t> values;
        for (const std::vector<uint32_t>& body : Bodies(Trace(), Opcode::SetShaderReg)) {
            if (body.size() == 2 && body[0] >= kVsUserData - packets::kShaderRegBase + 4 &&
                body[0] < kVsUserData - packets::kShaderRegBase + 8) {
                values.push_back(body[1]);
            }
        }
        ASSERT_EQ(values.size(), kDraws);
        for (uint32_t i = 0; i < kDraws; ++i) {
            EXPECT_EQ(values[i], t << 16 | i);
        }
    }
    EXPECT_EQ(Fault(), "");
    lists.clear();
}

// Each submission reserves a ring slot that the GPU writes when it is done; the ring comes round after 1024.
TEST_F(CmdListTest, TwoThousandSubmissionsInShuffledOrderEachRunOnceAndInOrder) {
    constexpr uint32_t kLists = 12;
    constexpr uint32_t kSubmissions = 2000;
    std::vector<UniquePtr<HwlChunkPool>> pools;
    std::vector<UniquePtr<HwlCmdList>> lists;
    for (uint32_t i = 0; i < kLists; ++i) {
        pools.push_back(MakePool());
        lists.push_back(HwlCmdList::Create(*gpu_, pools.back().get(), kDirectList, 0));
        ASSERT_NE(lists.back(), nullptr);
    }
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
    std::mt19937 random(7);
    std::vector<bool> fresh(kLists, true);
    Trace();
    for (uint32_t n = 0; n < kSubmissions; ++n) {
        const uint32_t index = random() % kLists;
        HwlCmdList& list = *lists[index];
        if (!fresh[index]) {
            pools[index]->Recycle();
            ASSERT_EQ(list.Reset(pools[index].get()), HwlStatus::Ok);
        }
        fresh[index] = false;
        list.SetComputeRootValue({.userDataOffset = 0}, std::span(&n, 1));
        ASSERT_EQ(list.Close(), HwlStatus::Ok);
        ASSERT_EQ(queue->Submit(list), HwlStatus::Ok);
        ASSERT_EQ(*list.FenceRecord().completion, list.FenceRecord().value);
    }
    EXPECT_EQ(Fault(), "");
    std::vector<uint32_t> seen;
    for (const std::vector<uint32_t>& body : Bodies(Trace(), Opcode::SetShaderReg)) {
        if (body[0] == 576) {
            seen.push_back(body[1]);
        }
    }
    std::vector<uint32_t> expected(kSubmissions);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(seen, expected);
    // Recycling keeps the pools small: chunks come back once their fence is reached.
    for (const auto& pool : pools) {
        EXPECT_LT(pool->ChunkCount(), 8u);
    }
    lists.clear();
}

TEST_F(CmdListTest, AnUnchangedRootValueIsWrittenOnceAndAnyValueCanBeWritten) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    const uint32_t values[] = {0xDEADBEEF, 7};
    for (int repeat = 0; repeat < 3; ++repeat) {
        list->SetGraphicsRootValue(1, 0x2C0C, {.userDataOffset = 4}, values);
    }
    // The domain stage is always written.
    list->SetGraphicsRootValue(3, 0x2D0C, {.userDataOffset = 2}, std::span(values, 1));
    list->SetGraphicsRootValue(3, 0x2D0C, {.userDataOffset = 2}, std::span(values, 1));
    // A new layout forgets what the registers hold.
    list->SetDescriptorLayout(1, nullptr);
    list->SetGraphicsRootValue(1, 0x2C0C, {.userDataOffset = 4}, std::span(values, 1));
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
    Trace();
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    std::vector<std::vector<uint32_t>> writes;
    for (const std::vector<uint32_t>& body : Bodies(Trace(), Opcode::SetShaderReg)) {
        if (body.size() == 2 && (body[0] == 0x10 || body[0] == 0x11 || body[0] == 0x10E)) {
            writes.push_back(body);
        }
    }
    const std::vector<std::vector<uint32_t>> expected = {
        {0x10, 0xDEADBEEF}, {0x11, 7}, {0x10E, 0xDEADBEEF}, {0x10E, 0xDEADBEEF}, {0x10, 0xDEADBEEF}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, 0x2C10), 0xDEADBEEFu);
    list.reset();
}

TEST_F(CmdListTest, ADispatchLeavesItsRootArgumentsInTheUserDataRegisters) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kComputeList, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->CurrentStream(), 2u);
    const uint32_t values[] = {11, 22, 33};
    list->SetComputeRootValue({.userDataOffset = 2}, values);
    // No pipeline is bound, so the dispatch may start no group.
    list->Dispatch(0, 2, 1, false);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(3);
    Trace();
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(Fault(), "");
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runtimeAdapter->Kernel().Register(kComputeNode, kComputeUserDataRegister + 2 + i), values[i]);
    }
    EXPECT_EQ(Bodies(Trace(), Opcode::Dispatch), (std::vector<std::vector<uint32_t>>{{0, 2, 1, 1}}));
    list.reset();
}

// A dispatch dumps the compute stage's spill table alone: graphics tables that wait for the next draw cost it nothing,
// neither a dump nor a wait for one.
TEST_F(CmdListTest, ADispatchDumpsAndWaitsForTheComputeSpillTableAlone) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(list, nullptr);
    constexpr uint32_t kComputeSpillTable = 1u << 5;
    constexpr uint32_t kDispatchDwords = packets::kPacketDwords<Opcode::Dispatch>;
    auto used = [&] {
        return std::array{list->FreeDwords(StreamIndex(HwlStream::Constant)),
                          list->FreeDwords(StreamIndex(HwlStream::Draw))};
    };
    const uint32_t values[] = {1, 2};
    list->SetGraphicsRootValue(0, kVsUserData, {.spillOffset = 0}, values);
    ASSERT_EQ(list->Dirty() & 1, 1u);
    const auto beforeGraphics = used();
    list->Dispatch(0, 1, 1, false);
    const auto afterGraphics = used();
    EXPECT_EQ(afterGraphics[0], beforeGraphics[0]);
    EXPECT_EQ(beforeGraphics[1] - afterGraphics[1], kDispatchDwords);
    EXPECT_EQ(list->Dirty() & 1, 1u);

    list->SetComputeRootValue({.spillOffset = 0}, values);
    ASSERT_NE(list->Dirty() & kComputeSpillTable, 0u);
    const auto beforeCompute = used();
    list->Dispatch(0, 1, 1, false);
    const auto afterCompute = used();
    EXPECT_GT(beforeCompute[0] - afterCompute[0] + beforeCompute[1] - afterCompute[1], kDispatchDwords);
    EXPECT_EQ(list->Dirty() & kComputeSpillTable, 0u);

    UniquePtr<HwlSubmitQueue> queue;
    std::vector<DecodedPacket> trace;
    CloseAndSubmit(*list, queue, trace);
    list.reset();
}

// A reset zeroes user data 4-15 of the stages and forgets the shadows, so that a value set again is written again.
TEST_F(CmdListTest, AUserDataResetZeroesRegistersFourToFifteenAndForgetsTheShadows) {
    constexpr uint32_t kGeometryUserData = 0x2C8C;
    constexpr uint32_t kPixelUserData = 0x2C0C;
    for (const uint32_t type : {kDirectList, kComputeList}) {
        SCOPED_TRACE(type);
        UniquePtr<HwlChunkPool> pool = MakePool();
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), type, 0);
        ASSERT_NE(list, nullptr);
        const uint32_t value[] = {9};
        if (type == kDirectList) {
            list->SetGraphicsRootValue(2, kGeometryUserData, {.userDataOffset = 5}, value);
            list->SetGraphicsRootValue(1, kPixelUserData, {.userDataOffset = 4}, value);
            list->ResetGraphicsUserData();
            EXPECT_FALSE(list->UserDataKnown(1, 4));
            list->SetGraphicsRootValue(1, kPixelUserData, {.userDataOffset = 4}, value);
        } else {
            list->SetComputeRootValue({.userDataOffset = 6}, value);
            list->ResetComputeUserData();
        }
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        UniquePtr<HwlSubmitQueue> queue = MakeQueue(type == kDirectList ? 0 : 3);
        ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
        EXPECT_EQ(Fault(), "");
        sim::KernelDriver& kernel = runtimeAdapter->Kernel();
        if (type == kDirectList) {
            EXPECT_EQ(kernel.Register(kUniversalNode, kGeometryUserData + 5), 0u);
            EXPECT_EQ(kernel.Register(kUniversalNode, kPixelUserData + 4), 9u);
        } else {
            EXPECT_EQ(kernel.Register(kComputeNode, kComputeUserDataRegister + 6), 0u);
        }
        list.reset();
    }
}

// A list that runs another after it needs, ring by ring, the larger of the two lists' sizes; the other keeps its own.
TEST_F(CmdListTest, AListThatChainsAnotherTakesTheLargerRingSizeOfEachRing) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> first = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    UniquePtr<HwlCmdList> second = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const HwlRingSizes mine = {5, 0, 7, 1, 0, 0, 2, 9, 0, 4, 0, 1};
    const HwlRingSizes theirs = {1, 3, 7, 0, 8, 0, 0, 10, 6, 0, 0, 2};
    first->TakeRingSizes(mine);
    second->TakeRingSizes(theirs);
    first->ExecuteChained(*second);
    EXPECT_EQ(first->RingSizes(), (HwlRingSizes{5, 3, 7, 1, 8, 0, 2, 10, 6, 4, 0, 2}));
    EXPECT_EQ(second->RingSizes(), theirs);
    first.reset();
    second.reset();
}

TEST_F(CmdListTest, AReservationBeyondAChunkIsRefusedAndCloseReportsIt) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    const uint32_t fresh = list->CurrentChunk(1)->size / 4 - list->TailDwords(1);
    EXPECT_EQ(list->Reserve(HwlStream::Draw, fresh + 1), nullptr);
    EXPECT_NE(list->Reserve(HwlStream::Draw, 4), nullptr);
    EXPECT_EQ(list->Close(), HwlStatus::InvalidValue);
    list.reset();
}

// A refused submission is reported, and the ring slot that nothing will write is not waited for when it comes round.
TEST_F(CmdListTest, ARefusedSubmissionIsReportedAndItsRingSlotIsGivenBack) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kComputeList, 0);
    list->SetFlags(list->Flags() & ~HwlCmdStreams::Chained);
    for (uint32_t i = 0; i < 600; ++i) {
        list->SetComputeRootValue({.userDataOffset = i % 8}, std::span(&i, 1));
    }
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    ASSERT_GE(list->ChunkList(2)->Count(), 2u);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(3);
    // The second of the list's submissions is refused; the first error is what the queue reports.
    runtimeAdapter->Faults().FailNth(1, sim::Callback::SubmitCommand);
    EXPECT_EQ(queue->Submit(*list), HwlStatus::Failed);
    EXPECT_EQ(runtimeAdapter->Faults().Refused(), sim::Callback::SubmitCommand);
    runtimeAdapter->Faults().Clear();
    EXPECT_EQ(*list->FenceRecord().completion, list->FenceRecord().value);
    for (uint32_t n = 0; n < context_->Settings().fenceRingSlots; ++n) {
        pool->Recycle();
        ASSERT_EQ(list->Reset(pool.get()), HwlStatus::Ok);
        list->SetComputeRootValue({.userDataOffset = 0}, std::span(&n, 1));
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    }
    EXPECT_EQ(Fault(), "");
    list.reset();
}

// With a ring of four slots the fifth submission takes slot 0 again, counting from 0, and only once the GPU has
// written the slot's value over the mark that it is handed out.
TEST_F(CmdListTest, TheFenceRingComesRoundAndASlotStillHandedOutIsWaitedFor) {
    constexpr std::string_view kFenceRingSlots = "ff442b7c1238654d08986fa4c92458e8c6958146";
    SetSetting("ZUF", kFenceRingSlots, "4");
    OpenHwl();
    context_ = HardwareOf(CreateDevice(kOk)).Context();
    gpu_ = context_->GpuDevice(0);
    ASSERT_EQ(context_->Settings().fenceRingSlots, 4u);
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kComputeList, 0);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(3);
    const HwlFenceRing& ring = *queue->Ring();
    auto submit = [&](uint32_t n) {
        if (n != 0) {
            pool->Recycle();
            ASSERT_EQ(list->Reset(pool.get()), HwlStatus::Ok);
        }
        list->SetComputeRootValue({.userDataOffset = 0}, std::span(&n, 1));
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    };
    for (uint32_t n = 0; n < 4; ++n) {
        submit(n);
        EXPECT_EQ(list->FenceRecord().completion, ring.Slot(n));
        EXPECT_EQ(list->FenceRecord().value, n);
        EXPECT_EQ(*ring.Slot(n), n);
    }
    // Slot 0 as if its GPU work were still running: the next submission waits until it is written.
    *ring.Slot(0) = HwlFenceRing::kPending;
    std::atomic<bool> written = false;
    std::thread gpu([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        written = true;
        *ring.Slot(0) = 0;
    });
    submit(4);
    EXPECT_TRUE(written);
    gpu.join();
    EXPECT_EQ(list->FenceRecord().completion, ring.Slot(0));
    EXPECT_EQ(list->FenceRecord().value, 0u);
    EXPECT_EQ(Fault(), "");
    list.reset();
}

TEST_F(CmdListTest, AReservationOfExactlyTheFreeDwordsFitsAndOneMoreTurnsTheChunkOver) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    const HwlChunk* first = list->CurrentChunk(1);
    const uint32_t free = list->FreeDwords(1);
    ASSERT_NE(list->Reserve(HwlStream::Draw, free - 3), nullptr);
    ASSERT_NE(list->Reserve(HwlStream::Draw, 3), nullptr);
    EXPECT_EQ(list->CurrentChunk(1), first);
    EXPECT_EQ(list->FreeDwords(1), 0u);
    ASSERT_NE(list->Reserve(HwlStream::Draw, 1), nullptr);
    EXPECT_NE(list->CurrentChunk(1), first);
    ASSERT_EQ(list->ChunkList(1)->Count(), 1u);
    EXPECT_EQ(list->ChunkList(1)->ChunkAt(0)->usedDwords, first->size / 4 - list->TailDwords(1));
    list.reset();
}

TEST_F(CmdListTest, ASlotChunkStartsAfterItsHeaderAndFollowsTheCommandChunks) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    list->SetFlags(list->Flags() & ~HwlCmdStreams::Chained);
    list->AdvanceChunk(1);
    list->AdvanceChunk(1);
    uint64_t address = 0;
    ASSERT_NE(list->TakeSlot(address), nullptr);
    EXPECT_EQ(list->ChunkList(5)->Count() + 1, 3u);
    EXPECT_EQ(address, list->CurrentChunk(5)->gpuAddress + 16);
    list.reset();
}

// Chunk by chunk, each command chunk is a submission of its own under the next submission number, and the slot chunk
// beside it is headed with that number and its count of slots.
TEST_F(CmdListTest, ChunkByChunkEachSubmissionTagsTheSlotChunkBesideItsCommandChunk) {
    struct SlotHeader {
        uint32_t tag;
        uint32_t slots;
        uint32_t reserved[2];
    };
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(list, nullptr);
    list->SetFlags(list->Flags() & ~HwlCmdStreams::Chained);
    constexpr uint32_t kChunks = 3;
    for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
        if (chunk != 0) {
            list->AdvanceChunk(1);
        }
        uint64_t address = 0;
        ASSERT_NE(list->TakeSlot(address), nullptr);
    }
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    ASSERT_EQ(list->ChunkList(1)->Count(), kChunks);
    ASSERT_EQ(list->ChunkList(5)->Count(), kChunks);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(Fault(), "");
    std::array<SlotHeader, kChunks> headers{};
    for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
        std::memcpy(&headers[chunk], list->ChunkList(5)->ChunkAt(chunk)->cpuAddress, sizeof(SlotHeader));
        EXPECT_EQ(headers[chunk].slots, 1u) << "chunk " << chunk;
        EXPECT_EQ(headers[chunk].tag, headers[0].tag + chunk) << "chunk " << chunk;
    }
    EXPECT_NE(headers[0].tag, 0u);
    list.reset();
}

// An internal draw whose pipeline cannot be had still sets its viewport and scissor, and then writes nothing more.
TEST_F(CmdListTest, AnInternalDrawWithoutItsPipelineSetsItsViewportAndScissorAndDrawsNothing) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(list, nullptr);
    HwlGpuInternalOps ops(context_->PipelineSet(0), context_->DmaEngine(0));
    const ddi::Rect area = {0, 0, 16, 8};
    const uint32_t constants[] = {1, 2, 3, 4};
    EXPECT_FALSE(ops.WriteDraw(kInternalGfxOperations, area, area, constants, {}, 9, 1, *list));
    UniquePtr<HwlSubmitQueue> queue;
    std::vector<DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(CloseAndSubmit(*list, queue, trace));
    auto sets = [&](uint32_t reg) {
        return std::ranges::any_of(trace, [&](const DecodedPacket& packet) {
            return packet.opcode == Opcode::SetContextReg && packet.body[0] == reg - packets::kContextRegBase;
        });
    };
    EXPECT_TRUE(sets(packets::kViewportTransforms));
    EXPECT_TRUE(sets(packets::kViewportScissors));
    EXPECT_EQ(std::ranges::count(trace, Opcode::DrawAuto, &DecodedPacket::opcode), 0);
    EXPECT_EQ(std::ranges::count(trace, Opcode::WriteData, &DecodedPacket::opcode), 0);
    list.reset();
}

// What a submission tells of the slots: chained, every slot chunk of the list, each headed by the submission's tag and
// its count of slots; chunk by chunk, only the slot chunk of the command chunk submitted. The slots are numbered from
// 1, and a submission whose slot chunk holds none, or a list that took none, tells nothing.
TEST_F(CmdListTest, SlotInformationNamesTheSlotChunksOfASubmissionUnderItsTag) {
    struct SlotHeader {
        uint32_t tag;
        uint32_t slots;
        uint32_t reserved[2];
    };
    constexpr uint32_t kSlots = 3;
    for (const bool chained : {true, false}) {
        SCOPED_TRACE(chained ? "chained" : "chunk by chunk");
        UniquePtr<HwlChunkPool> pool = MakePool();
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
        ASSERT_NE(list, nullptr);
        if (!chained) {
            list->SetFlags(list->Flags() & ~HwlCmdStreams::Chained);
            list->AdvanceChunk(1);
            list->AdvanceChunk(1);
        }
        EXPECT_EQ(list->BuildSlotInfo(5, 0).chunkCount, 0u);
        for (uint32_t i = 0; i < kSlots; ++i) {
            uint64_t address = 0;
            ASSERT_NE(list->TakeSlot(address), nullptr);
        }
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        const StreamChunkList& slotChunks = *list->ChunkList(5);
        // Chained, the slots share one chunk; chunk by chunk, they lie in the chunk of the third command chunk.
        const uint32_t index = chained ? 0 : 2;
        ASSERT_EQ(slotChunks.Count(), chained ? 1u : 3u);
        const auto& chunk = static_cast<const HwlChunk&>(*slotChunks.ChunkAt(index));
        const HwlSlotInfo info = list->BuildSlotInfo(9, index);
        ASSERT_EQ(info.chunkCount, 1u);
        EXPECT_EQ(info.chunkHandles[0], chunk.allocationHandle);
        ASSERT_EQ(info.slotCount, kSlots);
        EXPECT_EQ(std::vector<uint32_t>(info.slotIndices, info.slotIndices + kSlots), (std::vector<uint32_t>{1, 2, 3}));
        SlotHeader header{};
        std::memcpy(&header, chunk.cpuAddress, sizeof header);
        EXPECT_EQ(header.tag, 9u);
        EXPECT_EQ(header.slots, kSlots);
        if (!chained) {
            EXPECT_EQ(list->BuildSlotInfo(8, 0).slotCount, 0u);
        }
        list.reset();
    }
}

// A bundle runs inside the list that executes it, called or copied in; its slots are copied into the list's own
// after a wait for idle, so that what the GPU still writes into them lands first.
TEST_F(CmdListTest, ABundleRunsCalledOrCopiedAndItsSlotsAreCopiedAfterAWaitForIdle) {
    for (const bool inlined : {false, true}) {
        SCOPED_TRACE(inlined);
        UniquePtr<HwlChunkPool> pool = MakePool();
        // A bundle writes no value of its own at its end.
        UniquePtr<HwlCmdList> bundle = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, kBundleInitMode);
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
        ASSERT_NE(bundle, nullptr);
        ASSERT_NE(list, nullptr);
        bundle->SetCopyInline(inlined);
        bundle->Draw(7, 1, 0, 0, false);
        bundle->Draw(9, 1, 0, 0, false);
        constexpr std::array<uint64_t, 3> kSlotValues = {0x1111222233334444, 0x5555666677778888, 0x99990000AAAABBBB};
        for (const uint64_t value : kSlotValues) {
            uint64_t address = 0;
            uint32_t* slot = bundle->TakeSlot(address);
            ASSERT_NE(slot, nullptr);
            std::memcpy(slot, &value, sizeof(value));
        }
        ASSERT_EQ(bundle->Close(), HwlStatus::Ok);

        list->Draw(3, 1, 0, 0, false);
        ASSERT_EQ(list->ExecuteBundle(*bundle, true), HwlStatus::Ok);
        ASSERT_EQ(list->SlotCount(), kSlotValues.size());
        const uint64_t slots = list->CurrentChunk(5)->gpuAddress + 16;
        UniquePtr<HwlSubmitQueue> queue;
        std::vector<DecodedPacket> trace;
        ASSERT_NO_FATAL_FAILURE(CloseAndSubmit(*list, queue, trace));

        EXPECT_EQ(Bodies(trace, Opcode::DrawAuto), (std::vector<std::vector<uint32_t>>{{3, 2}, {7, 2}, {9, 2}}));
        const auto calls = std::ranges::count_if(trace, [&](const DecodedPacket& packet) {
            return packet.opcode == Opcode::IndirectBuffer &&
                   packet.body[0] == Low32(bundle->ChunkList(1)->ChunkAt(0)->gpuAddress);
        });
        EXPECT_EQ(calls, inlined ? 0 : 1);
        const auto at = [&](Opcode opcode) {
            return std::ranges::find(trace, opcode, &DecodedPacket::opcode) - trace.begin();
        };
        const auto copy = at(Opcode::DmaData);
        ASSERT_LT(copy, static_cast<std::ptrdiff_t>(trace.size()));
        EXPECT_LT(at(Opcode::WaitRegMem), copy);
        std::array<uint64_t, 3> copied{};
        runtimeAdapter->Kernel().Memory().ReadBytes(slots, copied.data(), sizeof(copied));
        EXPECT_EQ(copied, kSlotValues);
        list.reset();
        bundle.reset();
    }
}

// A bundle copied in may hold more commands than one chunk: each of its chunks is copied on its own, so that the
// copy turns this list's chunk over where it has to and no command is lost.
TEST_F(CmdListTest, ABundleOfManyChunksIsCopiedInWhole) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> bundle = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, kBundleInitMode);
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(list, nullptr);
    bundle->SetCopyInline(true);
    constexpr uint32_t kDraws = 400;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        bundle->Draw(3 + draw, 1, 0, 0, false);
    }
    ASSERT_EQ(bundle->Close(), HwlStatus::Ok);
    ASSERT_GE(bundle->ChunkList(1)->Count(), 2u);

    ASSERT_EQ(list->ExecuteBundle(*bundle, false), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue;
    std::vector<DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(CloseAndSubmit(*list, queue, trace));
    const std::vector<std::vector<uint32_t>> draws = Bodies(trace, Opcode::DrawAuto);
    ASSERT_EQ(draws.size(), kDraws);
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        EXPECT_EQ(draws[draw].front(), 3 + draw);
    }
    list.reset();
    bundle.reset();
}

TEST_F(CmdListTest, ChunksComeBackOnlyWhenTheirFenceIsReachedAndKindsPickTheirMemory) {
    UniquePtr<HwlChunkPool> pool = MakePool(1024);
    HwlSubmitFence* fence = pool->TakeFence();
    uint64_t completion = 0;
    fence->completion = &completion;
    fence->value = 5;
    HwlChunk* chunk = pool->Acquire(1, fence);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->size, 4096u);
    EXPECT_TRUE(chunk->flags & HwlChunk::SubAllocated);
    pool->Recycle();
    EXPECT_NE(pool->Acquire(1, nullptr), chunk);
    EXPECT_EQ(pool->ChunkCount(), 2u);
    completion = 5;
    pool->Recycle();
    EXPECT_EQ(pool->Acquire(1, nullptr), chunk);
    EXPECT_EQ(fence->references, 0u);
    HwlChunk* data = pool->Acquire(5, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->flags & HwlChunk::SubAllocated);
    EXPECT_EQ(HwlChunkPool::SubAllocatorOf(4), 1u);
    ReleaseFence(fence);
    pool->Recycle();
    EXPECT_EQ(pool->FreeFences().Count(), 1u);
}

// The memory of a chunk by its kind: slots and data chunks their own, the command kinds (0-3 and 6) one of two by
// whether the pool serves bundles; all 4096-aligned and on the pool's GPU alone.
TEST_F(CmdListTest, AChunksMemoryIsDescribedByItsKindAndThePoolsBundleOption) {
    using Flag = HwlAllocDesc::Flag;
    struct Case {
        uint32_t kind;
        uint32_t options;
        uint32_t flags;
        uint32_t memoryKinds;
        uint32_t classWord;
    };
    constexpr uint32_t kBundle = HwlChunkPool::Bundle;
    const Case cases[] = {
        {5, 0, Flag::CpuAccess | Flag::SecondaryHint, 0x34, 0x48400000},
        {5, kBundle, Flag::CpuAccess | Flag::SecondaryHint, 0x34, 0x48400000},
        {4, 0, Flag::CpuAccess, 0x341, 0x18400000},
        {0, 0, Flag::CpuAccess | Flag::Commands, 0x3, 0x20400000},
        {3, 0, Flag::CpuAccess | Flag::Commands, 0x3, 0x20400000},
        {6, 0, Flag::CpuAccess | Flag::Commands, 0x3, 0x20400000},
        {1, kBundle, Flag::CpuAccess, 0x3, 0x50400000},
        {6, kBundle, Flag::CpuAccess, 0x3, 0x50400000},
    };
    constexpr uint32_t kGpu = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.options);
        const HwlChunkPool pool(*context_, 0x10000, c.options, 0, kGpu);
        const HwlAllocDesc desc = pool.DescribeChunk(c.kind);
        EXPECT_EQ(desc.size, 0x10000u);
        EXPECT_EQ(desc.alignment, 4096u);
        EXPECT_EQ(desc.flags, c.flags);
        EXPECT_EQ(desc.memoryKinds, c.memoryKinds);
        EXPECT_EQ(desc.classWord, c.classWord);
        EXPECT_EQ(desc.creationGpuMask, 1u << kGpu);
        EXPECT_EQ(desc.visibilityGpuMask, 1u << kGpu);
    }
}

// A chunk on the free list goes out again only when its fence says the GPU is done with it: reached, never used, or
// ended without a value of its own. With the check switched off in the settings it goes out at once, busy or not.
TEST_F(CmdListTest, AFreeChunkIsHeldBackOnlyWhileItsFenceIsPendingAndTheSettingsAskForTheCheck) {
    constexpr std::string_view kReuseOnlyIdleChunks = "67a48971dfdd0aa4eeffeb538daefe7cfde3a31b";
    constexpr uint64_t kPendingValue = 5;
    struct Case {
        std::string_view check;
        uint64_t fenceValue;
        bool reused;
    };
    const Case cases[] = {
        {"1", kPendingValue, false},
        {"1", HwlSubmitFence::kNeverUsed, true},
        {"1", HwlSubmitFence::kEndedWithoutValue, true},
        {"0", kPendingValue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.check << " " << std::hex << c.fenceValue);
        SetSetting("ZUF", kReuseOnlyIdleChunks, c.check);
        OpenHwl();
        context_ = HardwareOf(CreateDevice(kOk)).Context();
        UniquePtr<HwlChunkPool> pool = MakePool();
        HwlSubmitFence* fence = pool->TakeFence();
        uint64_t completion = 0;
        fence->completion = &completion;
        fence->value = c.fenceValue;
        HwlChunk* chunk = pool->Acquire(1, fence);
        ASSERT_NE(chunk, nullptr);
        pool->Recycle();
        EXPECT_EQ(pool->Acquire(1, nullptr) == chunk, c.reused);
        EXPECT_EQ(pool->ChunkCount(), c.reused ? 1u : 2u);
        ReleaseFence(fence);
    }
}

// A chunk is looked for in a bounded number of rounds, each of which may try the runtime more than once.
TEST_F(CmdListTest, AcquireRetriesRefusedMemoryAFewRoundsThenGivesUp) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    sim::CallbackFaults& faults = runtimeAdapter->Faults();
    uint64_t refusals = 0;
    for (;; ++refusals) {
        faults.FailRun(0, refusals, sim::Callback::Allocate);
        HwlChunk* chunk = pool->Acquire(5, nullptr);
        if (!chunk) {
            break;
        }
        // The chunk stays handed out, so that the next one needs memory of its own.
        ASSERT_LT(refusals, 64u) << "refused memory is retried without bound";
    }
    faults.Clear();
    // Each round's allocation is tried once more by the memory manager after it has flushed what it holds back.
    EXPECT_EQ(refusals, HwlChunkPool::kAcquireRounds * 2u);
    EXPECT_NE(pool->Acquire(5, nullptr), nullptr);
}

TEST_F(CmdListTest, AFenceOutlivesItsPoolWhileItsListHoldsIt) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    HwlSubmitFence* fence = list->Fence();
    pool.reset();
    EXPECT_TRUE(fence->orphaned);
    // The list frees the fence; the heap census of the fixture sees a leak otherwise.
    list.reset();
}

// Residency tells the runtime its paging fence. Surfaces with metadata are filled on the internal submission, which
// waits for the paging fence on the GPU and runs before the call returns, so the runtime has nothing left to wait for.
TEST_F(CmdListTest, SurfacesWithMetadataBecomeResidentThroughTheInternalSubmission) {
    HwlContextServices& services = *HardwareOf(*devices_.back()).ContextServices();
    UniquePtr<HwlChunkPool> pool = MakePool();
    HwlChunk* chunk = pool->Acquire(1, nullptr);
    ASSERT_NE(chunk, nullptr);
    HwlSurface plain;
    HwlSurface withMetadata;
    withMetadata.metadata[HwlSurface::MetadataDepth] = &plain;
    const HwlSubmitQueue& internal = *context_->InternalQueue(0);
    for (const bool metadata : {false, true, true}) {
        ResidencyList list;
        ASSERT_TRUE(list.allocations.PushBack(chunk->allocationHandle));
        ASSERT_TRUE(list.surfaces.PushBack(metadata ? &withMetadata : &plain));
        list.needsWait = metadata;
        uint32_t pending = 0;
        ddi::ResidencyArgs args{.count = 0, .objects = nullptr, .pending = &pending};
        const uint32_t before = internal.SubmissionNumber();
        ASSERT_EQ(services.MakeResident(list, args), kOk);
        EXPECT_EQ(internal.SubmissionNumber() - before, metadata ? 1u : 0u);
        if (metadata) {
            EXPECT_EQ(args.pagingFence, 0u);
        } else {
            EXPECT_NE(args.pagingFence, 0u);
        }
        // The internal list records again for whatever comes next.
        EXPECT_EQ(context_->InternalList(0)->GetState(), HwlCmdStreams::State::Recording);
    }
    EXPECT_EQ(Fault(), "");
}

// Residency may also go through the runtime's core layer, which answers with the same paging fence; a refusal
// comes back as the call's result.
TEST_F(CmdListTest, ResidencyGoesThroughTheKernelOrTheCoreLayer) {
    UniquePtr<HwlChunkPool> pool = MakePool();
    HwlChunk* chunk = pool->Acquire(1, nullptr);
    ASSERT_NE(chunk, nullptr);
    const ddi::AllocationHandle handles[] = {chunk->allocationHandle};
    for (const uint32_t mode : {1u, 2u}) {
        HwlResidencyRequest request;
        EXPECT_EQ(context_->AllocContext()->SubmitResidency(handles, mode, request), kOk) << mode;
        EXPECT_NE(request.pagingFence, 0u) << mode;
        runtimeAdapter->Faults().FailNth(0, sim::Callback::MakeResident);
        HwlResidencyRequest refused;
        EXPECT_EQ(context_->AllocContext()->SubmitResidency(handles, mode, refused), sim::CallbackFaults::kRefused);
        runtimeAdapter->Faults().Clear();
    }
    EXPECT_EQ(Fault(), "");
}

// Memory that the CPU reaches in place stays mapped between a holder's maps, so that the next map asks the kernel-mode
// driver nothing; a holder whose description says never gives the mapping up at every unmap.
TEST_F(CmdListTest, AHolderKeepsItsMappingUnlessItsDescriptionSaysNever) {
    for (const bool never : {false, true}) {
        SCOPED_TRACE(never ? "never kept" : "kept");
        const HwlAllocDesc desc = {.size = ddi::kPageSize,
                                   .flags = HwlAllocDesc::CpuAccess | (never ? HwlAllocDesc::NeverKeepMapping : 0u),
                                   .alignment = ddi::kPageSize,
                                   .memoryKinds = 0x341,
                                   .creationGpuMask = 1,
                                   .visibilityGpuMask = 1};
        UniquePtr<HwlMemHolder> holder;
        ASSERT_EQ(CreateObjectFromDesc(*context_->AllocContext(), desc, holder), HwlStatus::Ok);
        EXPECT_EQ(holder->NeverKeepsMapping(), never);
        ASSERT_NE(holder->Map(), nullptr);
        holder->Unmap();
        runtimeAdapter->Faults().FailNth(0, sim::Callback::Lock);
        EXPECT_EQ(holder->Map() != nullptr, !never);
        runtimeAdapter->Faults().Clear();
        holder->Unmap();
    }
    // The callbacks take a missing allocation as nothing to do.
    const HwlClientCallbacks callbacks = context_->AllocContext()->Callbacks();
    callbacks.free(callbacks.context, nullptr);
    EXPECT_EQ(callbacks.map(callbacks.context, nullptr), nullptr);
    HwlAllocation* allocation = callbacks.alloc(
        callbacks.context,
        {.size = 256, .alignment = 256, .usage = 0x341, .cpuAccess = 1, .memoryClass = 2, .gpuMask = 1});
    ASSERT_NE(allocation, nullptr);
    EXPECT_NE(allocation->gpuAddress, 0u);
    ddi::AllocationHandle handles[2]{};
    uint32_t count = 0;
    callbacks.appendHandle(callbacks.context, allocation, {handles, &count});
    callbacks.appendHandleAgain(callbacks.context, allocation, {handles, &count});
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(handles[0], allocation->holder->Memory().GetAllocationHandle());
    EXPECT_EQ(handles[1], handles[0]);
    callbacks.free(callbacks.context, allocation);
    EXPECT_EQ(Fault(), "");
}

// The memory objects registered with the context are named to the kernel-mode driver as written by each submission.
TEST_F(CmdListTest, SubmissionsNameTheRegisteredPrimaries) {
    HwlAllocation* primary = gpu_->Allocate({.size = ddi::kPageSize,
                                             .alignment = ddi::kPageSize,
                                             .usage = 0x213,
                                             .cpuAccess = 1,
                                             .memoryClass = 5,
                                             .gpuMask = 1});
    ASSERT_NE(primary, nullptr);
    GpuMemoryObject& memory = primary->holder->Memory();
    context_->RegisterObject(&memory);
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(2);
    EXPECT_EQ(queue->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(runtimeAdapter->Kernel().WrittenPrimaries(),
              std::vector<ddi::AllocationHandle>{memory.GetAllocationHandle()});
    context_->UnregisterObject(&memory);
    list.reset();
    gpu_->Free(primary);
}

TEST_F(CmdListTest, AQueueOfAnUnknownKindDoesNotStart) {
    HwlSubmitQueue queue({context_, 12, 0, {}});
    EXPECT_EQ(queue.Init(), kFail);
    EXPECT_NE(context_->InternalQueue(0), nullptr);
    EXPECT_NE(context_->InternalList(0), nullptr);
    EXPECT_EQ(context_->InternalList(0)->MainStream(), HwlStream::Copy);
}

// A direct queue whose rings cannot be made does not start: a list submitted on it would name rings that are not
// there.
TEST_F(CmdListTest, ADirectQueueWhoseRingsCannotBeMadeDoesNotStart) {
    sim::CallbackFaults& faults = runtimeAdapter->Faults();
    // The first allocation, and the memory manager's second try of it after a flush.
    faults.FailRun(0, 2, sim::Callback::Allocate);
    EXPECT_EQ(gpu_->CreateSubmitQueue({.context = context_, .kind = 0}), nullptr);
    EXPECT_EQ(faults.Refused(), sim::Callback::Allocate);
    faults.Clear();
    EXPECT_NE(gpu_->CreateSubmitQueue({.context = context_, .kind = 0}), nullptr);
}

// Once the device is lost (the system puts every monitored fence at its largest value) no slot will be written any
// more: neither taking a slot still handed out nor waiting for one goes on for ever.
TEST_F(CmdListTest, ALostDeviceEndsTheWaitsForFenceSlots) {
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(2);
    const HwlFenceRing& ring = *queue->Ring();
    for (uint32_t i = 0; i < ring.SlotCount(); ++i) {
        *ring.Slot(i) = HwlFenceRing::kPending;
    }
    const ddi::SyncObjectHandle fence = queue->SyncObject();
    const ddi::ContextHandle gpuContext = queue->GpuContext();
    const uint64_t lost = UINT64_MAX;
    ddi::SignalFromGpuArgs signal{};
    signal.count = 1;
    signal.fences = &fence;
    signal.contextCount = 1;
    signal.contexts = &gpuContext;
    signal.values = &lost;
    ASSERT_EQ(runtimeAdapter->Kernel().SignalFromGpu(signal), kOk);
    ASSERT_TRUE(queue->DeviceLost());
    // Run where a hang can be seen: the waits are the queue's own loops.
    std::atomic<bool> done = false;
    std::thread waiter([&] {
        const HwlSubmitFenceRecord record = queue->ReserveSlot();
        queue->WaitSlot(record);
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
        ADD_FAILURE() << "the queue still waits for its slots on a lost device";
        waiter.detach();
        std::abort();
    }
    waiter.join();
}

// Changes to reserved addresses run on the queue's context after the work submitted before them; with nothing
// submitted since the last change they do not wait for a value that nobody signals.
TEST_F(CmdListTest, AddressUpdatesRunAfterTheQueuesSubmittedWork) {
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    UniquePtr<HwlSubmitQueue> queue = MakeQueue(0);
    HwlAllocation* page = gpu_->Allocate({.size = ddi::kPageSize,
                                          .alignment = ddi::kPageSize,
                                          .usage = 0x213,
                                          .cpuAccess = 1,
                                          .memoryClass = 5,
                                          .gpuMask = 1});
    ASSERT_NE(page, nullptr);
    kernel.Memory().Write<uint32_t>(page->gpuAddress, 0x1234ABCD);
    ddi::ReserveGpuAddressArgs reserve{.baseAddress = 0, .size = ddi::kPageSize, .driverProtection = 0, .address = 0};
    ASSERT_EQ(kernel.ReserveGpuAddress(reserve), kOk);
    ddi::AddressUpdate update{};
    update.kind = ddi::AddressUpdate::Kind::Map;
    update.address = reserve.address;
    update.size = ddi::kPageSize;
    update.allocation = page->holder->Memory().GetAllocationHandle();

    const uint64_t before = queue->FenceValue();
    ASSERT_EQ(queue->SubmitCommand(std::span(&update, 1), false), kOk);
    EXPECT_EQ(queue->FenceValue(), before + 2);
    EXPECT_EQ(kernel.Memory().Read<uint32_t>(reserve.address), 0x1234ABCDu);

    // A list, then a gate that holds the context back: the unmapping waits behind both.
    UniquePtr<HwlChunkPool> pool = MakePool();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*gpu_, pool.get(), kDirectList, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    ddi::CreateMonitoredFenceArgs gate{};
    gate.gpuMask = 1;
    ASSERT_EQ(kernel.CreateMonitoredFence(gate), kOk);
    const uint64_t open = 1;
    ddi::WaitFromGpuArgs wait{};
    wait.context = queue->GpuContext();
    wait.count = 1;
    wait.fences = &gate.fence;
    wait.values = &open;
    ASSERT_EQ(kernel.WaitFromGpu(wait), kOk);
    update.kind = ddi::AddressUpdate::Kind::Unmap;
    ASSERT_EQ(queue->SubmitCommand(std::span(&update, 1), false), kOk);
    EXPECT_FALSE(kernel.Memory().MappedFrom(reserve.address).empty());

    ddi::CreateVirtualContextArgs other{.nodeOrdinal = kUniversalNode,
                                        .gpuMask = 1,
                                        .flags = 0,
                                        .privateData = nullptr,
                                        .privateDataSize = 0,
                                        .context = 0};
    ASSERT_EQ(kernel.CreateVirtualContext(other), kOk);
    ddi::SignalFromGpuArgs signal{};
    signal.count = 1;
    signal.fences = &gate.fence;
    signal.contextCount = 1;
    signal.contexts = &other.context;
    signal.values = &open;
    ASSERT_EQ(kernel.SignalFromGpu(signal), kOk);
    EXPECT_TRUE(kernel.Memory().MappedFrom(reserve.address).empty());
    EXPECT_EQ(Fault(), "");

    // A change outside every reservation is refused, and the refusal is the result.
    update.address = reserve.address + 16 * ddi::kPageSize;
    EXPECT_EQ(queue->SubmitCommand(std::span(&update, 1), true), kInvalidArg);
    EXPECT_NE(Fault().find("address update"), std::string::npos);

    ASSERT_EQ(kernel.DestroyContext({other.context}), kOk);
    ASSERT_EQ(kernel.DestroySyncObject({gate.fence}), kOk);
    ASSERT_EQ(kernel.FreeGpuAddress({reserve.address, ddi::kPageSize}), kOk);
    gpu_->Free(page);
}

class EachModel : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, EachModel, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Every list starts with the default state; its size follows from the chip's generation.
TEST_P(EachModel, TheDefaultStateRunsAndHasTheSizeOfItsGeneration) {
    OpenHwl(GetParam());
    HwlDeviceContext* context = HardwareOf(CreateDevice(kOk)).Context();
    HwlGpuDevice& gpu = *context->GpuDevice(0);
    const HwlGpuConfig& config = gpu.Config();
    const uint32_t pairs = config.engineCount * std::min(config.arraysPerEngine, 2u);
    const uint32_t general = config.gen110          ? 123 + 9 + 6 + 3 * pairs
                             : config.gen120OrLater ? 123 + 9 + 6 + 18 + 6 + (config.gen130OrLater ? 6 : 0)
                                                    : 123;
    EXPECT_EQ(gpu.DefaultState()->GeneralDwords(), general);
    EXPECT_EQ(gpu.DefaultState()->ComputeStreamDwords(), config.gen110 ? 18u : config.gen120OrLater ? 27u : 15u);
    UniquePtr<HwlChunkPool> pool = New<HwlChunkPool>(*context, kSmallChunk, 0, 0, 0);
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(gpu, pool.get(), kDirectList, 0);
    ASSERT_NE(list, nullptr);
    list->Draw(3, 1, 0, 0, false);
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    UniquePtr<HwlSubmitQueue> queue = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context, 0, 0, {}});
    ASSERT_EQ(queue->Init(), kOk);
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, 0xA000 + 0x08C), 0xAA99AAAAu);
    EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, 0xA000 + 0x317), config.gen130OrLater ? 32u : 16u);
    if (config.gen110) {
        // Each pair of an engine and an array in turn: its first units less the lowest of its second units; the
        // last pair's value stands.
        const ddi::ChipConfiguration& masks = *gpu.Identity().configuration;
        uint32_t expected = 0;
        for (uint32_t engine = 0; engine < config.engineCount; ++engine) {
            for (uint32_t array = 0; array < std::min(config.arraysPerEngine, 2u); ++array) {
                const uint32_t second = masks.secondUnitMasks[2 * engine + array];
                const uint32_t lowest = second == 0 ? 0 : 1u << std::countr_zero(second);
                expected = masks.activeUnitMasks[2 * engine + array] & ~lowest;
            }
        }
        EXPECT_NE(expected & 0xFFFF, 0u);  // The model leaves units in its last pair.
        EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, packets::kArrayUnitMask), expected & 0xFFFF);
    }
    list.reset();
}

class DefaultStateTest : public test::HwlDeviceTest {};

// Bits 7 and 8 of hardware shader-settings word 3 choose the default of context register 0x003.
TEST_F(DefaultStateTest, TheDefaultDepthOverrideFollowsTheShaderSettings) {
    const std::pair<const char*, uint32_t> cases[] = {{"0", 42}, {"0x100", 2}, {"0x80", 40}, {"0x180", 0}};
    for (const auto& [bits, value] : cases) {
        platform::ClearRegistry();
        SetSetting("ZUF", "4c5a6245021482a69a434408d44321df11547491", bits);
        OpenHwl();
        HwlDeviceContext* context = HardwareOf(CreateDevice(kOk)).Context();
        UniquePtr<HwlChunkPool> pool = New<HwlChunkPool>(*context, kSmallChunk, 0, 0, 0);
        UniquePtr<HwlCmdList> list = HwlCmdList::Create(*context->GpuDevice(0), pool.get(), kDirectList, 0);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Close(), HwlStatus::Ok);
        UniquePtr<HwlSubmitQueue> queue = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context, 0, 0, {}});
        ASSERT_EQ(queue->Init(), kOk);
        ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        EXPECT_EQ(runtimeAdapter->Kernel().Register(kUniversalNode, 0xA000 + 0x003), value) << bits;
        list.reset();
        queue.reset();
        pool.reset();
    }
}

}  // namespace
}  // namespace yub
