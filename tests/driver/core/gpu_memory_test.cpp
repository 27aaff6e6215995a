#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "driver/core/gpu/gpu_sub_allocator.h"
#include "driver/core/gpu/stream_chunk_list.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

constexpr uint64_t kHeapSize = 1 << 20;

// Gives each memory object the next megabyte of addresses.
struct FakeSource : MemorySource {
    struct Memory : MappableMemory {
        Memory(const FakeSource& source, uint32_t number) : source(source), number(number) {}
        ~Memory() override { EXPECT_TRUE(bytes.empty()) << "released while mapped"; }

        uint64_t GpuAddress() const override { return (uint64_t{1} << 40) + number * kHeapSize; }
        uint32_t AllocationHandle() const override { return number; }
        std::byte* Map() override {
            bytes.resize(source.canMap ? kHeapSize : 0);
            return bytes.data();
        }
        void Unmap() override { bytes.clear(); }

        const FakeSource& source;
        uint32_t number;
        std::vector<std::byte> bytes;
    };

    UniquePtr<MappableMemory> CreateMemory(uint64_t size) const override {
        EXPECT_EQ(size, kHeapSize);
        return New<Memory>(*this, heapCount++);
    }

    mutable uint32_t heapCount = 0;
    bool canMap = true;
};

TEST(GpuSubAllocator, RandomBlocksAreAlignedAndDisjointAndCoalesceFully) {
    FakeSource source;
    GpuSubAllocator allocator(GpuSubAllocator::Kind::Data);
    std::map<uint64_t, GpuSubAllocation> live;
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        if (!live.empty() && random() % 100 < 48) {
            const auto victim = std::next(live.begin(), random() % live.size());
            allocator.Free(victim->first, victim->second.heap);
            live.erase(victim);
            continue;
        }
        const uint64_t size = random() % (2 << random() % 19);
        const uint32_t alignment = 1 << random() % 13;
        GpuSubAllocation block;
        ASSERT_EQ(allocator.Allocate(size, alignment, source, block), HwlStatus::Ok);
        ASSERT_EQ(block.size, std::bit_ceil(std::max<uint64_t>({size, alignment, 256})));
        ASSERT_EQ(block.gpuAddress % block.size, 0u);
        ASSERT_EQ(block.allocationHandle, block.gpuAddress / kHeapSize % 1024);
        std::memset(block.cpuAddress, 1, block.size);
        const auto next = live.lower_bound(block.gpuAddress);
        ASSERT_TRUE(next == live.end() || block.gpuAddress + block.size <= next->first);
        ASSERT_TRUE(next == live.begin() || std::prev(next)->first + std::prev(next)->second.size <= block.gpuAddress);
        live[block.gpuAddress] = block;
    }
    for (const auto& [address, block] : live) {
        allocator.Free(address, block.heap);
    }
    const uint32_t heaps = source.heapCount;
    for (uint32_t half = 0; half < 2 * heaps; ++half) {
        GpuSubAllocation block;
        ASSERT_EQ(allocator.Allocate(kHeapSize / 2, 0, source, block), HwlStatus::Ok);
    }
    EXPECT_EQ(source.heapCount, heaps);
}

// Blocks are taken from the start of a heap; a freed block whose buddy is still held stays apart and is the next of
// its size, and a block of twice the size lies after both.
TEST(GpuSubAllocator, BlocksComeFromTheStartAndAFreedOneIsReusedFirst) {
    for (const auto& [kind, smallest] : {std::pair{GpuSubAllocator::Kind::Commands, uint64_t{1024}},
                                         std::pair{GpuSubAllocator::Kind::Data, uint64_t{256}}}) {
        FakeSource source;
        GpuSubAllocator allocator(kind);
        const uint64_t base = uint64_t{1} << 40;
        GpuSubAllocation first, second, again, wider;
        ASSERT_EQ(allocator.Allocate(100, 256, source, first), HwlStatus::Ok);
        EXPECT_EQ(first.size, smallest);
        EXPECT_EQ(first.gpuAddress, base);
        ASSERT_EQ(allocator.Allocate(1, 0, source, second), HwlStatus::Ok);
        EXPECT_EQ(second.gpuAddress, base + smallest);
        allocator.Free(first.gpuAddress, first.heap);
        ASSERT_EQ(allocator.Allocate(2 * smallest, 0, source, wider), HwlStatus::Ok);
        EXPECT_EQ(wider.gpuAddress, base + 2 * smallest);
        ASSERT_EQ(allocator.Allocate(smallest, 0, source, again), HwlStatus::Ok);
        EXPECT_EQ(again.gpuAddress, base);
        EXPECT_EQ(source.heapCount, 1u);
        for (const GpuSubAllocation* block : {&second, &wider, &again}) {
            allocator.Free(block->gpuAddress, block->heap);
        }
    }
}

TEST(GpuSubAllocator, ThreadsNeverShareABlock) {
    FakeSource source;
    GpuSubAllocator allocator(GpuSubAllocator::Kind::Commands);
    auto client = [&](std::byte mark) {
        for (int round = 0; round < 500; ++round) {
            GpuSubAllocation block;
            ASSERT_EQ(allocator.Allocate(100, 256, source, block), HwlStatus::Ok);
            ASSERT_EQ(block.size, 1024u);
            *block.cpuAddress = mark;
            std::this_thread::yield();
            ASSERT_EQ(*block.cpuAddress, mark);
            allocator.Free(block.gpuAddress, block.heap);
        }
    };
    std::jthread first(client, std::byte{1}), second(client, std::byte{2});
}

TEST(GpuSubAllocator, FailsCleanly) {
    FakeSource source;
    GpuSubAllocation block;
    test::ExpectCleanAllocationFailures([&] {
        GpuSubAllocator allocator(GpuSubAllocator::Kind::Commands);
        return allocator.Allocate(300'000, 0, source, block) == HwlStatus::Ok &&
               allocator.Allocate(1, 0, source, block) == HwlStatus::Ok;
    });

    GpuSubAllocator allocator(GpuSubAllocator::Kind::Commands);
    source.heapCount = 0;
    EXPECT_EQ(allocator.Allocate(kHeapSize / 2 + 1, 0, source, block), HwlStatus::OutOfMemory);
    EXPECT_EQ(source.heapCount, 0u);
    source.canMap = false;
    EXPECT_EQ(allocator.Allocate(1, 0, source, block), HwlStatus::Failed);
}

// Ends a chunk with the low address and the length of the next.
struct FakeOwner : ChunkListOwner {
    uint32_t* Reserve(uint32_t, uint32_t dwords) override {
        if (dwords > chunkDwords) {
            return nullptr;
        }
        recorded.resize(recorded.size() + dwords);
        return &recorded[recorded.size() - dwords];
    }
    uint32_t ReserveChainSlot(const ChainSlot& slot) override {
        slot.endOfCommands[0] = static_cast<uint32_t>(slot.nextGpuAddress);
        slot.endOfCommands[1] = slot.nextUsedDwords;
        return slot.chainPacketDwords;
    }
    bool IsChained() const override { return chained; }

    bool chained = false;
    // The most that one reservation can get.
    uint32_t chunkDwords = UINT32_MAX;
    std::vector<uint32_t> recorded;
};

TEST(StreamChunkList, LinksAndCopiesOldestFirst) {
    for (bool chained : {true, false}) {
        uint32_t memory[3][5] = {{1}, {2, 2}, {3, 3, 3}};
        StreamChunk chunks[] = {{100, memory[0], 1}, {200, memory[1], 2}, {300, memory[2], 3}};
        FakeOwner bundle, caller;
        bundle.chained = chained;
        // The copy fits although the whole list would fit in no chunk of the caller's.
        caller.chunkDwords = 5;
        StreamChunkList prologue(bundle, 6, 2), list(bundle, 1, 2);
        ASSERT_TRUE(list.Append(chunks[2]) && prologue.Append(chunks[0]) && prologue.Append(chunks[1]));
        ASSERT_TRUE(list.TakeFrom(prologue));
        EXPECT_EQ(prologue.TopAddress(), 0u);
        EXPECT_EQ(list.TopAddress(), 100u);
        EXPECT_EQ(list.ChunkAt(3), nullptr);

        list.AppendChainPackets();
        EXPECT_EQ(list.TotalDwords(), 12u);
        const uint32_t links[3][2] = {{chained ? 200u : 0u, chained ? 4u : 0u},
                                      {chained ? 300u : 0u, chained ? 5u : 0u}};
        for (uint32_t chunk = 0; chunk < 3; ++chunk) {
            EXPECT_EQ(memory[chunk][chunk + 1], links[chunk][0]);
            EXPECT_EQ(memory[chunk][chunk + 2], links[chunk][1]);
        }
        // A copy takes the commands alone: a chain packet would lead the caller into the next chunk of the list.
        ASSERT_TRUE(StreamChunkList(caller, 1, 2).CopyToCommandBuffer(list));
        EXPECT_EQ(caller.recorded, (std::vector<uint32_t>{1, 2, 2, 3, 3, 3}));
    }
}

}  // namespace
}  // namespace yub
