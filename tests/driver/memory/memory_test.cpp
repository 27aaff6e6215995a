#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "driver/memory/allocation.h"
#include "driver/memory/pools/object_pool.h"
#include "driver/memory/pools/upload_buffer_pool.h"
#include "driver/memory/ring_buffer.h"
#include "sim/kmd/adapter_models.h"

namespace yub {
namespace {

constexpr GpuCreateDesc kPage{.size = 4096, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}};

// A device with one command buffer, whose submissions finish when the test says so.
class MemoryTest : public testing::Test, MemoryHost {
protected:
    MemoryTest() {
        current = this;
        gpu.caps.supportsVirtualAddresses = 0;
        settings.deferRelease = settings.releaseCache = settings.batchDeallocations = false;
        settings.trimIntervalMs = 0;
        callbacks.allocate = [](auto, ddi::AllocateArgs* args) {
            if (current->allocations.size() >= current->allocationLimit) {
                return kOutOfMemory;
            }
            current->allocations[args->allocations->allocation = ++current->lastHandle].resize(1 << 16);
            EXPECT_EQ(args->privateDataSize, 64u);
            current->allocatingGpus.push_back(static_cast<const uint32_t*>(args->privateData)[0]);
            return kOk;
        };
        callbacks.deallocate = [](auto, const ddi::AllocationSet* set) {
            for (ddi::AllocationHandle handle : std::span(set->allocations, set->count)) {
                EXPECT_EQ(current->allocations.erase(handle), 1u);
                EXPECT_LT(current->lastUse[handle], current->recording) << "freed while a recording uses it";
            }
            return kOk;
        };
        callbacks.lock = [](auto, ddi::LockArgs* args) {
            args->data = current->allocations.at(args->allocation).data();
            return kOk;
        };
        callbacks.unlock = [](auto, const ddi::UnlockArgs*) { return kOk; };
    }

    void TearDown() override {
        manager.Stop();
        EXPECT_TRUE(allocations.empty());
    }

    GpuMemoryPtr Create(const GpuCreateDesc& desc = kPage) { return CreateObjectByType(manager, desc); }
    // A ring of 1 KB of a fixed size, in pages of 4 KB of which the budget allows three.
    GpuMemoryPtr CreateSmallRing() {
        settings.constantRingSize = 4096;
        settings.ringBudget = 3 * 4096;
        GpuCreateDesc desc = kPage;
        desc.size = 1024;
        desc.options.Set({MemoryOption::Ring, MemoryOption::FixedSize});
        return Create(desc);
    }
    void Use(GpuMemoryObject& object) const { object.SetSlotSubmissionId(0, recording); }
    void Submit() { ++recording; }
    void Finish() { finished = recording - 1; }

    static inline MemoryTest* current;
    std::map<ddi::AllocationHandle, std::vector<std::byte>> allocations;
    // The recording that last used each, where a test keeps count.
    std::map<ddi::AllocationHandle, uint32_t> lastUse;
    size_t allocationLimit = 1000;
    std::vector<uint32_t> allocatingGpus;
    ddi::AllocationHandle lastHandle = 0;
    uint32_t recording = 1;
    uint32_t finished = 0;

    sim::GpuRecords gpu = sim::DescribeGpu(sim::kDefaultAdapter, 0);
    DriverSettings settings;
    ddi::DeviceCallbacks callbacks{};
    GpuMemoryManager manager{{*this, callbacks, {}, settings, gpu.info, gpu.caps}};

private:
    bool IsSubmissionDone(const SubmissionIds& ids) override { return ids[0] <= finished; }
    void WaitSubmissions(const SubmissionIds& ids) override {
        FlushIfRecording(ids, true);
        finished = std::max(finished, ids[0]);
    }
    bool FlushIfRecording(const SubmissionIds& ids, bool flush) override {
        const bool isRecording = ids[0] == recording;
        recording += isRecording && flush;
        return isRecording;
    }
    void SetPagingFence(uint32_t, uint64_t) override { ADD_FAILURE(); }
    HResult Escape(std::span<std::byte>, bool) override { return kFail; }
};

TEST_F(MemoryTest, WhatIsStillRecordedOutlivesItsRelease) {
    settings.deferRelease = true;
    manager.Start();
    EXPECT_TRUE(ReleaseObject(Create().release())) << "nothing records it";
    GpuMemoryObject* recorded = Create().release();
    Use(*recorded);
    EXPECT_FALSE(ReleaseObject(recorded)) << "the manager holds it back";
    manager.Kick();
    EXPECT_EQ(allocations.size(), 1u);
    EXPECT_EQ(recording, 1u) << "the release forced a submission";

    Submit();
    manager.Kick();
    EXPECT_TRUE(allocations.empty());
}

// Deallocations wait in batches, except where the memory has to go back at once.
TEST_F(MemoryTest, LargeAndCallerMemoryIsDeallocatedAtOnce) {
    settings.batchDeallocations = true;
    settings.immediateDeallocationSize = 0x10000;
    manager.Start();
    alignas(4096) static std::array<std::byte, 4096> callerMemory;
    struct Case {
        uint64_t size;
        void* userMemory;
        bool isAtOnce;
    };
    for (const Case& c : {Case{4096, nullptr, false}, Case{0x10000, nullptr, true},
                          Case{4096, callerMemory.data(), true}, Case{0x20000, nullptr, true}}) {
        manager.FlushAll();
        GpuCreateDesc desc = kPage;
        desc.size = c.size;
        desc.userMemory = c.userMemory;
        GpuMemoryPtr object = Create(desc);
        ASSERT_TRUE(object) << c.size;
        object.reset();
        EXPECT_EQ(allocations.empty(), c.isAtOnce) << c.size;
    }
}

TEST_F(MemoryTest, TheKernelDriverIsToldWhichGpuMakesAnAllocation) {
    GpuCreateDesc second = kPage;
    second.creationGpuMask = 0b110;
    const GpuMemoryPtr onFirst = Create(), onSecond = Create(second);
    ASSERT_TRUE(onFirst && onSecond);
    EXPECT_EQ(allocatingGpus, (std::vector<uint32_t>{0, 1}));
}

TEST_F(MemoryTest, TheCacheReusesOnlyIdleAllocationsOfTheSameShape) {
    settings.releaseCache = true;
    manager.Start();
    Use(*Create());
    Submit();
    const GpuMemoryPtr whileBusy = Create();
    EXPECT_EQ(whileBusy->GetAllocationHandle(), 2u);

    Finish();
    GpuCreateDesc larger = kPage;
    larger.size *= 2;
    EXPECT_EQ(Create(larger)->GetAllocationHandle(), 3u);
    EXPECT_EQ(Create()->GetAllocationHandle(), 1u);
}

TEST_F(MemoryTest, BatchedDeallocationsMakeRoomWhenMemoryRunsOut) {
    settings.batchDeallocations = true;
    settings.deallocationThread = false;
    allocationLimit = 60;
    manager.Start();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(Create()) << i;
    }
    EXPECT_GT(allocations.size(), 1u) << "nothing was batched";
}

// The kernel-mode driver keeps what submitted work uses, so the driver may free an allocation once its recordings are
// submitted; it may hand one out again only once that work has finished.
TEST_F(MemoryTest, MemoryInUseIsNeitherFreedNorReused) {
    settings.deferRelease = settings.releaseCache = settings.batchDeallocations = true;
    settings.deallocationThread = false;
    manager.Start();
    std::vector<GpuMemoryPtr> live;
    std::mt19937 random(3);
    for (int step = 0; step < 5000; ++step) {
        switch (random() % 6) {
        case 0: {
            GpuCreateDesc desc = kPage;
            desc.size *= 1 + random() % 2;
            GpuMemoryPtr object = Create(desc);
            ASSERT_TRUE(object);
            ASSERT_LE(lastUse[object->GetAllocationHandle()], finished) << "handed out while the GPU may use it";
            live.push_back(std::move(object));
            break;
        }
        case 1:
            if (!live.empty()) {
                GpuMemoryObject& object = *live[random() % live.size()];
                Use(object);
                lastUse[object.GetAllocationHandle()] = recording;
            }
            break;
        case 2:
            if (!live.empty()) {
                std::swap(live[random() % live.size()], live.back());
                live.pop_back();
            }
            break;
        case 3: Submit(); break;
        case 4: Finish(); break;
        default: manager.Kick(); break;
        }
    }
    live.clear();
}

TEST_F(MemoryTest, ADiscardNeverGivesMemoryThatTheGpuMayRead) {
    const GpuMemoryPtr ring = CreateSmallRing();

    std::map<std::byte*, uint32_t> lastUse;
    for (int i = 0; i < 100; ++i) {
        std::byte* bytes = ring->Map(MapFlag::Discard);
        ASSERT_TRUE(bytes);
        ASSERT_LE(std::exchange(lastUse[bytes], recording), finished) << i;
        Use(*ring);
        Submit();
    }
    EXPECT_EQ(allocations.size(), 3u);
    EXPECT_EQ(lastUse.size(), 12u);
}

TEST_F(MemoryTest, AdvanceAndMapStepsOnlyPastMemoryInUse) {
    const GpuMemoryPtr ring = CreateSmallRing();

    // Memory that no command uses is mapped where it stands.
    std::byte* idle = AdvanceAndMap(*ring, {}, nullptr);
    ASSERT_TRUE(idle);
    EXPECT_EQ(AdvanceAndMap(*ring, {}, nullptr), idle);
    std::map<std::byte*, uint32_t> lastUse;
    for (int i = 0; i < 40; ++i) {
        Use(*ring);
        Submit();
        std::byte* bytes = AdvanceAndMap(*ring, {}, nullptr);
        ASSERT_TRUE(bytes);
        EXPECT_NE(bytes, idle) << i;
        ASSERT_LE(std::exchange(lastUse[bytes], recording), finished) << i;
        idle = bytes;
    }
    // Without waiting, a ring whose every step the GPU still reads has nothing to give.
    for (int i = 0; i < 12; ++i) {
        Use(*ring);
        Submit();
        static_cast<void>(AdvanceAndMap(*ring, MapFlag::DoNotWait, nullptr));
    }
    Use(*ring);
    Submit();
    EXPECT_FALSE(AdvanceAndMap(*ring, MapFlag::DoNotWait, nullptr));

    // An object that does not rotate maps nothing.
    const GpuMemoryPtr plain = Create(kPage);
    EXPECT_FALSE(AdvanceAndMap(*plain, {}, nullptr));
}

TEST_F(MemoryTest, APoolGrowsToItsLimitAndThenWaitsForTheGpu) {
    MemObjectPool pool(manager);
    ASSERT_EQ(pool.Init(kPage, 1, 2), kOk);
    for (int i = 0; i < 2; ++i) {
        GpuMemoryPtr object = pool.Acquire();
        ASSERT_TRUE(object);
        Use(*object);
        pool.Retire(std::move(object));
    }
    Submit();
    EXPECT_FALSE(pool.Acquire());
    Finish();
    EXPECT_TRUE(pool.Acquire());
    EXPECT_EQ(lastHandle, 2u);
}

TEST_F(MemoryTest, WithoutMemoryAnUploadBufferIsReusedOnlyIfItFitsAndAfterAWait) {
    allocationLimit = 1;
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::Commands);
    const std::byte* first = pool.Acquire(4096).data();
    Use(*pool.Current());
    EXPECT_TRUE(pool.Acquire(4096).empty());
    Submit();
    EXPECT_TRUE(pool.Acquire(8192).empty());
    EXPECT_EQ(pool.Acquire(4096).data(), first);
    EXPECT_EQ(finished, 1u);
}

// A trim carries out a batch of frees only once the GPU has finished with the work that may still use the addresses.
TEST_F(MemoryTest, TrimmingLeavesTheBatchesOfBuffersInUse) {
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::FreeBatches);
    auto fillBatch = [&] {
        std::span<std::byte> bytes = pool.Acquire(4096);
        EXPECT_FALSE(bytes.empty());
        const uint64_t count = 1;
        std::memcpy(bytes.data(), &count, sizeof count);
        Use(*pool.Current());
        return bytes.data();
    };
    auto countOf = [](const std::byte* batch) {
        uint64_t count = 0;
        std::memcpy(&count, batch, sizeof count);
        return count;
    };
    const std::byte* older = fillBatch();
    Submit();
    const std::byte* newer = fillBatch();
    pool.Trim();
    ASSERT_EQ(allocations.size(), 2u) << "a buffer that the GPU still uses went";
    EXPECT_EQ(countOf(older), 1u) << "the GPU still runs the submission that carries it";
    EXPECT_EQ(countOf(newer), 1u) << "a command buffer still records it";
    Submit();
    pool.Trim();
    EXPECT_EQ(countOf(newer), 1u);
    Finish();
    pool.Trim();
    EXPECT_EQ(countOf(newer), 0u);
    EXPECT_EQ(allocations.size(), 1u) << "the older buffer went once idle";
}

}  // namespace
}  // namespace yub
