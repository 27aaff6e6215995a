/*
 * Tests the address-range allocator by itself and then the manager built on it. The allocator is
 * driven by seeded random work and compared with a plain vector of page flags. The manager tests
 * run inside a fixture that is also the manager's client: its callbacks record what they are asked
 * for and can refuse one address. Most cases allocate at the fixed address kBase and allocate
 * there again, so the second status tells whether the range is still taken.
 */
#include <gtest/gtest.h>

#include <random>

#include "driver/memory/va/va_manager.h"
#include "platform/heap_control.h"
#include "support/align.h"

namespace yub {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kBase = 0x1'0000'0000;

TEST(VaRangeAllocator, RandomWorkAgreesWithAMapOfPages) {
    constexpr uint64_t kPages = 200;
    VaRangeAllocator allocator;
    ASSERT_EQ(allocator.Init({kBase, kPages * kPage}, kPage), VaStatus::Ok);
    std::vector<bool> used(kPages);
    std::vector<VaRange> live;
    auto fits = [&](uint64_t first, uint64_t count) {
        // The end is compared first because the count would otherwise read past the vector: for
        // first = 198 and count = 5 the sum 203 exceeds 200 and nothing is read.
        return first + count <= kPages && std::count(used.begin() + first, used.begin() + first + count, true) == 0;
    };
    // Needs a range that begins and ends on page boundaries, because the divisions would drop a
    // part of a page.
    auto mark = [&](VaRange range, bool taken) {
        std::fill_n(used.begin() + (range.address - kBase) / kPage, range.size / kPage, taken);
    };
    // The fixed seed gives the same sequence in each run, so a failing step can be reproduced.
    std::mt19937 random(1);
    for (int step = 0; step < 5000; ++step) {
        if (!live.empty() && random() % 5 < 2) {
            // Moving the chosen range to the back lets pop_back remove it without shifting the
            // others.
            std::swap(live[random() % live.size()], live.back());
            // The second field holds the end until the next line turns it into a size. A range of
            // two pages that starts 100 bytes into the first is 8092 bytes long, but freeing it
            // must release both whole pages.
            VaRange pages{AlignDown(live.back().address, kPage), AlignUp(live.back().End(), kPage)};
            pages.size -= pages.address;
            ASSERT_EQ(allocator.Free(live.back()), VaStatus::Ok);
            // The same range a second time must be refused, since its pages are free by now.
            ASSERT_EQ(allocator.Free(live.back()), VaStatus::InvalidArgument);
            mark(pages, false);
            live.pop_back();
            continue;
        }
        // One to nine pages, aligned to 1, 2, 4 or 8 pages.
        uint64_t count = 1 + random() % 9, alignment = 1 << random() % 4;
        if (random() % 8 == 0) {
            // A range that is free in part cannot be freed, whether or not it starts in a free page.
            uint64_t first = random() % (kPages - count);
            // A run of pages that are all taken is skipped: if such a free succeeded, the flags
            // would no longer match the allocator.
            if (!std::all_of(used.begin() + first, used.begin() + first + count, std::identity{})) {
                ASSERT_EQ(allocator.Free({kBase + first * kPage, count * kPage}), VaStatus::InvalidArgument);
            }
            continue;
        }
        bool fixed = random() % 2;
        uint64_t first = fixed ? random() % kPages : 0;
        // Predicts the lowest aligned address that fits. With pages 0 to 4 taken, three pages at
        // alignment 4 are tried at 0, 4 and 8, and 8 is the answer. If nothing fits, first ends at
        // or beyond kPages and fits() says no. Page numbers can stand for addresses here because
        // kBase is itself a multiple of eight pages.
        while (!fixed && first < kPages && !fits(first, count)) {
            first += alignment;
        }
        // A fixed request may start inside its first page and end inside its last; it gets the rest of the last.
        uint64_t lead = fixed ? random() % kPage : 0, trail = fixed ? random() % (kPage - lead) : 0;
        // lead and trail together are at most 4095 bytes, so even a request within one page keeps
        // at least one byte.
        VaRange wanted{kBase + first * kPage + lead, count * kPage - lead - trail}, range;
        VaStatus status =
            fixed ? allocator.AllocateAt(wanted, range) : allocator.Allocate(wanted.size, alignment * kPage, range);
        ASSERT_EQ(status == VaStatus::Ok, fits(first, count));
        if (status == VaStatus::Ok) {
            // For two pages with lead 100 and trail 50, 8042 bytes are asked for and 8092 come
            // back: the start stays as requested and the end moves up to the page boundary.
            ASSERT_EQ(range, (VaRange{wanted.address, wanted.size + trail}));
            live.push_back(range);
            // The first page is marked whole, lead included, so a later request for the skipped
            // bytes is expected to fail.
            mark({kBase + first * kPage, count * kPage}, true);
        }
        ASSERT_EQ(allocator.FreeBytes(), std::ranges::count(used, false) * kPage);
    }
}

// The fixture passes itself to the manager as its client, so a test can read what the manager
// asked for directly from the members.
class VaManagerTest : public testing::Test, public VaClient {
protected:
    bool Lock() override {
        ++locks;
        return true;
    }
    // The address is recorded before the answer, so a refused granule appears in the list too. The
    // comparison yields 1 as the handle, or 0 for the refused address.
    uint32_t CreateBacking(uint64_t address) override {
        backed.push_back(address);
        return address != unbackable;
    }
    // These three ignore the handle and log just their name, which lets a test compare the order
    // of calls.
    bool ReleaseChunk(uint32_t) override { return Record("release"); }
    bool EvictChunk(uint32_t) override { return Record("evict"); }
    bool RestoreChunk(uint32_t) override { return Record("restore"); }
    bool Record(const char* call) {
        calls.push_back(call);
        return true;
    }

    // 16 MiB from kBase. Tests that need other values change them before they construct the
    // manager.
    VaManager::Config config{{kBase, 1 << 24}, 1 << 16, 1 << 16, 256};
    // Zero refuses nothing here, as the tests place their ranges from kBase upwards.
    uint64_t unbackable = 0;
    std::vector<uint64_t> backed;
    uint32_t locks = 0;
    std::vector<std::string> calls;
};

// Three owners share a range that none names: it goes with the last of their bits, and a bit beyond them is refused.
TEST_F(VaManagerTest, ARangeOfThreeOwnersGoesWithTheThirdRelease) {
    config.shareBitCount = 3;
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation shared, again;
    const VaAllocDesc desc{.size = kPage, .fixedAddress = kBase};
    ASSERT_EQ(manager.Allocate(desc, shared), VaStatus::Ok);
    ASSERT_TRUE(shared.sharers);
    // Three owners give the bits 1, 2 and 4, together 7; the 8 tried next belongs to none of them.
    EXPECT_EQ(shared.sharers->bits, 7u);
    EXPECT_EQ(manager.Free(shared, 8), VaStatus::InvalidArgument);
    // The mask goes from 7 to 6 to 4, and while any bit is left the address must still be taken.
    for (uint32_t bit : {1u, 2u}) {
        EXPECT_EQ(manager.Free(shared, bit), VaStatus::Ok);
        EXPECT_EQ(manager.Allocate(desc, again), VaStatus::AddressTaken) << "freed before its last owner let go";
    }
    EXPECT_EQ(manager.Free(shared, 4), VaStatus::Ok);
    EXPECT_EQ(manager.Allocate(desc, again), VaStatus::Ok);
}

// A shared range whose mask cannot be made would have no owner to free it by: it is given back at once.
TEST_F(VaManagerTest, ASharedRangeWithoutItsMaskIsGivenBack) {
    config.shareBitCount = 2;
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation shared;
    const VaAllocDesc desc{.size = kPage, .fixedAddress = kBase};
    {
        // Fails the first heap allocation made in this scope. Happened() proves that one was
        // attempted; without it the test could pass with no failure at all.
        platform::FailedAllocation failure(0);
        EXPECT_EQ(manager.Allocate(desc, shared), VaStatus::NoSpace);
        ASSERT_TRUE(failure.Happened());
    }
    EXPECT_EQ(shared.range, VaRange{});
    EXPECT_EQ(manager.Allocate(desc, shared), VaStatus::Ok) << "the range stayed taken";
}

// With the granularity flag a misplaced address is told apart from every other failure.
TEST_F(VaManagerTest, GranularRequestsTellAMisplacedAddressFromATakenOne) {
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation first, second;
    ASSERT_EQ(manager.Allocate({.size = kPage, .fixedAddress = kBase}, first), VaStatus::Ok);
    // kBase + kPage lies 4 KiB past a 64 KiB boundary. With the flag set, a taken address and a
    // bad alignment both read GranularRequestFailed; without it they keep statuses of their own.
    struct Case {
        VaAllocDesc desc;
        VaStatus status;
    } cases[] = {
        {{.size = kPage, .wholeGranules = true, .fixedAddress = kBase + kPage}, VaStatus::Misaligned},
        {{.size = kPage, .wholeGranules = true, .fixedAddress = kBase}, VaStatus::GranularRequestFailed},
        {{.size = kPage, .fixedAddress = kBase}, VaStatus::AddressTaken},
        {{.size = kPage, .alignment = 3}, VaStatus::InvalidArgument},
        {{.size = kPage, .alignment = 3, .wholeGranules = true}, VaStatus::GranularRequestFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.Allocate(c.desc, second), c.status);
        EXPECT_EQ(second.range, VaRange{}) << "a failed allocation leaves a result";
    }
}

// A fill over three granules backs every one it can and reports the one it could not.
TEST_F(VaManagerTest, ABackingFillVisitsEveryGranule) {
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    unbackable = kBase;
    VaAllocation allocation;
    // 3 << 16 is 196608 bytes, three granules of 64 KiB, of which the client refuses the first.
    EXPECT_EQ(manager.Allocate({.size = 3 << 16, .alignment = 1 << 16, .fixedAddress = kBase}, allocation),
              VaStatus::NoBacking);
    unbackable = 0;
    // The second and third granules kept their backing: only the first is asked for again.
    backed.clear();
    // Success at the same address also shows that the failed attempt gave its range back.
    EXPECT_EQ(manager.Allocate({.size = 3 << 16, .alignment = 1 << 16, .fixedAddress = kBase}, allocation),
              VaStatus::Ok);
    EXPECT_EQ(backed, std::vector<uint64_t>{kBase});
}

// Granules beyond the table's limit fail, and those below it are backed all the same.
TEST_F(VaManagerTest, GranulesBeyondTheTablesLimitFailAlone) {
    config.maxBackingGranules = 2;
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation allocation;
    EXPECT_EQ(manager.Allocate({.size = 3 << 16, .alignment = 1 << 16, .fixedAddress = kBase}, allocation),
              VaStatus::Failed);
    // The third granule was not even asked for: the list holds the two below the limit.
    EXPECT_EQ(backed, (std::vector<uint64_t>{kBase, kBase + (1 << 16)}));
}

// A table that cannot grow asks for no backing: a handle made before the growth failed would be lost.
TEST_F(VaManagerTest, ATableThatCannotGrowAsksForNoBacking) {
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation allocation;
    const VaAllocDesc desc{.size = kPage, .fixedAddress = kBase};
    {
        platform::FailedAllocation failure(0);
        EXPECT_EQ(manager.Allocate(desc, allocation), VaStatus::Failed);
        ASSERT_TRUE(failure.Happened());
    }
    EXPECT_TRUE(backed.empty());
    EXPECT_EQ(allocation.range, VaRange{});
    EXPECT_EQ(manager.Allocate(desc, allocation), VaStatus::Ok) << "the range was not given back";
    EXPECT_EQ(backed, std::vector<uint64_t>{kBase});
}

// In deferred mode a single free is refused under the lock and the range stays taken until its batch comes.
TEST_F(VaManagerTest, DeferredFreesComeOnlyInBatches) {
    config.defersFrees = true;
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation allocation, again;
    const VaAllocDesc desc{.size = kPage, .fixedAddress = kBase};
    ASSERT_EQ(manager.Allocate(desc, allocation), VaStatus::Ok);
    // Drops the locks counted during setup, so the next count belongs to Free alone.
    locks = 0;
    EXPECT_EQ(manager.Free(allocation), VaStatus::InvalidArgument);
    EXPECT_EQ(locks, 1u);
    EXPECT_EQ(manager.Allocate(desc, again), VaStatus::AddressTaken);
    const VaDeferredFree frees[] = {{.range = allocation.range}};
    // FreeBatch changes the span it is given: entries it has dealt with leave it, and a refused
    // batch keeps them.
    std::span<const VaDeferredFree> batch = frees;
    EXPECT_EQ(manager.FreeBatch(batch), VaStatus::Ok);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(manager.Allocate(desc, again), VaStatus::Ok);
}

// Outside deferred mode a batch is refused under the lock and kept.
TEST_F(VaManagerTest, ABatchOutsideDeferredModeIsKept) {
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    const VaDeferredFree frees[] = {{.range = {kBase, kPage}}};
    std::span<const VaDeferredFree> batch = frees;
    EXPECT_EQ(manager.FreeBatch(batch), VaStatus::InvalidArgument);
    EXPECT_EQ(batch.size(), 1u);
    // The counter was not reset, so construction, Init and the refused batch together took one
    // lock.
    EXPECT_EQ(locks, 1u);
}

TEST_F(VaManagerTest, SharedRangeIsFreedByItsLastOwner) {
    config.shareBitCount = 2;
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    VaAllocation first, second;
    const VaAllocDesc desc{.size = 1, .wholeGranules = true, .fixedAddress = kBase};
    ASSERT_EQ(manager.Allocate(desc, first), VaStatus::Ok);
    EXPECT_EQ(manager.Free(first, 4), VaStatus::InvalidArgument);
    EXPECT_EQ(manager.Free(first, 1), VaStatus::Ok);
    // The request carries the granularity flag, so the taken address is reported as
    // GranularRequestFailed and not as AddressTaken.
    EXPECT_EQ(manager.Allocate(desc, second), VaStatus::GranularRequestFailed);
    EXPECT_EQ(manager.Free(first, 2), VaStatus::Ok);
    EXPECT_EQ(manager.Allocate(desc, second), VaStatus::Ok);
}

TEST_F(VaManagerTest, FailedBackingGivesTheRangeBackToItsHeap) {
    VaManager manager(*this, config);
    ASSERT_EQ(manager.Init(), VaStatus::Ok);
    locks = 0;
    EXPECT_EQ(manager.CreateHeap({0, 0}), nullptr);
    EXPECT_EQ(locks, 0u) << "a heap of no size is refused before the lock";
    // The heap is exactly as large as the allocation below, so a range that was not given back
    // would leave no free bytes.
    VaHeap* heap = manager.CreateHeap({0, 3 << 16});
    // The request names no address; the refusal is met because the heap is expected to start at
    // kBase.
    unbackable = kBase;
    VaAllocation allocation;
    EXPECT_EQ(manager.Allocate({.size = 3 << 16, .alignment = 1, .heap = heap}, allocation), VaStatus::NoBacking);
    EXPECT_EQ(heap->ranges.FreeBytes(), 3u << 16);
    EXPECT_EQ(manager.DestroyHeap(heap), VaStatus::Ok);
    EXPECT_EQ(manager.DestroyHeap(nullptr), VaStatus::InvalidArgument);
}

TEST_F(VaManagerTest, ChunkFollowsTheLastOfItsRanges) {
    config.defersFrees = true;
    VaManager manager(*this, config);
    VaPool pool;
    pool.ranges.Init({kBase, 1 << 20}, kPage);
    // The chunk and the pool are put together by hand, with handle 7 as the key for the query
    // below.
    ASSERT_TRUE(pool.chunks.PushBack(New<VaChunk>(VaChunk{.handle = 7})) && manager.AddPool(pool));
    VaDeferredFree frees[] = {{.pool = &pool}, {.pool = &pool}};
    pool.chunks[0]->ranges.Init({kBase, 4 * kPage}, kPage);
    // Two of the chunk's four pages are allocated, and each entry keeps its range for the batch at
    // the end.
    for (VaDeferredFree& entry : frees) {
        pool.chunks[0]->ranges.Allocate(kPage, kPage, entry.range);
    }
    EXPECT_EQ(manager.QueryChunkAllocations(&pool, 7), 2u);
    // The chunk itself is evicted with the last of its ranges. The first eviction reaches no
    // client call and its repetition fails, whereas restoring a single range brings the chunk
    // back.
    EXPECT_EQ(manager.EvictRange(&pool, frees[0].range), VaStatus::Ok);
    EXPECT_EQ(manager.EvictRange(&pool, frees[0].range), VaStatus::Failed);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(manager.EvictRange(&pool, frees[1].range), VaStatus::Ok);
    EXPECT_EQ(manager.RestoreRange(&pool, frees[0].range), VaStatus::Ok);
    std::span<const VaDeferredFree> batch = frees;
    EXPECT_EQ(manager.FreeBatch(batch), VaStatus::Ok);
    // One release for two freed ranges, although the second was still evicted.
    EXPECT_EQ(calls, (std::vector<std::string>{"evict", "restore", "release"}));
}

}  // namespace
}  // namespace yub
